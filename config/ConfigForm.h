#pragma once
// The configuration dialog. Showing it reloads the settings; only "&Ok" writes
// the file, "&Abbrechen" leaves it alone.

#include <QDialog>

class QPushButton;

class TConfigForm : public QDialog {
  Q_OBJECT
public:
  TConfigForm();

  // Modal over `over` (a window of ours) or over nothing; returns the result.
  int ShowModal(QWidget *over = nullptr);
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
