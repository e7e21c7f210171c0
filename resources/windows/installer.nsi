; The Windows installer: the screensaver, the snapshot tool and the Qt and
; MinGW libraries they load, in one folder (by default the user's own
; programs folder), with this user's screen-saver setting pointed at the .scr.
; Windows lists the .scr files of System32 and the one the setting names; the
; libraries stay out of System32 this way.
;
; A screensaver is a setting of one user, so the installer runs as that user
; and asks for no administrator's rights: elevated with another account, it
; would set that account's screensaver instead.
;
; makensis -DVERSION=0.1.0 -DBIN=build-win/bin -DFILES=files.nsh -DOUT=setup.exe installer.nsi
; FILES lists what BIN holds, as the uninstaller's Delete and RMDir lines
; (scripts/windows.sh, step package, writes it).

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
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel user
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

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Orvotron"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  ; The setting goes only when it still names our screensaver.
  ReadRegStr $0 HKCU "Control Panel\Desktop" "SCRNSAVE.EXE"
  GetFullPathName /SHORT $1 "$INSTDIR\orvotron-screensaver.scr"
  ${If} $0 == "$INSTDIR\orvotron-screensaver.scr"
  ${OrIf} $0 == $1
    DeleteRegValue HKCU "Control Panel\Desktop" "SCRNSAVE.EXE"
  ${EndIf}
  ; What we put there, file by file, and the folders once they are empty.
  !include "${FILES}"
  Delete "$INSTDIR\uninstall.exe"
  ; The dashboard's settings beside the program are the user's own work:
  ; they go only when the user says so (a silent uninstall keeps them).
  ${If} ${FileExists} "$INSTDIR\orvotron-screensaver.ini"
    MessageBox MB_YESNO|MB_ICONQUESTION "Remove your dashboard's settings (orvotron-screensaver.ini) too?" /SD IDNO IDNO keep
    Delete "$INSTDIR\orvotron-screensaver.ini"
    keep:
  ${EndIf}
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
