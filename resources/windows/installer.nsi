; The Windows installer: the screensaver, the snapshot tool and the Qt and
; MinGW libraries they load, in one folder (by default under Program Files),
; with this user's screen-saver setting pointed at the .scr. Windows lists the
; .scr files of System32 and the one the setting names; the libraries stay out
; of System32 this way.
;
; makensis -DVERSION=0.1.0 -DBIN=build-win/bin -DOUT=setup.exe installer.nsi
; (scripts/windows.sh, step package)

; A 64-bit installer for a 64-bit program: it also runs where only 64-bit
; programs can (a 64-bit-only Wine among them).
Target amd64-unicode
SetCompressor /SOLID lzma
!include x64.nsh
!include LogicLib.nsh

!define PRODUCT "Orvotron Screensaver"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\OrvotronScreensaver"

Name "${PRODUCT}"
OutFile "${OUT}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Orvotron"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "${PRODUCT} needs 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "${PRODUCT}"
  SetOutPath "$INSTDIR"
  File /r "${BIN}/*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The setting takes a path without quotes, which Windows runs with /s
  ; appended: the short form keeps a path with spaces in one piece.
  GetFullPathName /SHORT $0 "$INSTDIR\orvotron-screensaver.scr"
  ${If} $0 == ""
    StrCpy $0 "$INSTDIR\orvotron-screensaver.scr"
  ${EndIf}
  WriteRegStr HKCU "Control Panel\Desktop" "SCRNSAVE.EXE" "$0"
  WriteRegStr HKCU "Control Panel\Desktop" "ScreenSaveActive" "1"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Orvotron"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  ; The setting goes only when it still names our screensaver.
  ReadRegStr $0 HKCU "Control Panel\Desktop" "SCRNSAVE.EXE"
  GetFullPathName /SHORT $1 "$INSTDIR\orvotron-screensaver.scr"
  ${If} $0 == "$INSTDIR\orvotron-screensaver.scr"
  ${OrIf} $0 == $1
    DeleteRegValue HKCU "Control Panel\Desktop" "SCRNSAVE.EXE"
  ${EndIf}
  ; What we put there, not the folder's other contents: a settings file
  ; beside the program stays.
  Delete "$INSTDIR\orvotron-screensaver.scr"
  Delete "$INSTDIR\orvotron-snapshot.exe"
  Delete "$INSTDIR\*.dll"
  RMDir /r "$INSTDIR\platforms"
  RMDir /r "$INSTDIR\imageformats"
  RMDir /r "$INSTDIR\styles"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
