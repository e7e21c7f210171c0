#pragma once
// The configuration dialog. Showing it reloads the settings; only "&Ok" writes
// the file, "&Abbrechen" leaves it alone.

#include <QDialog>

class QPushButton;
class QWindow;

class TConfigForm : public QDialog {
  Q_OBJECT
public:
  TConfigForm();

  // Modal above a window of ours (the screen window, which stays on top).
  int ShowModalOver(QWindow *over);
  // Modal to a window of another program, given by its native id.
  int ShowModalToNative(quint32 windowId);

  QPushButton *BtnOK = nullptr;
  QPushButton *BtnCancel = nullptr;

protected:
  void showEvent(QShowEvent *event) override;

private:
  void BtnOKClick();
};

extern TConfigForm *ConfigForm;
