#include "config/ConfigForm.h"

#include "config/Configuration.h"
#include "config/IniFile.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>

TConfigForm *ConfigForm = nullptr;

TConfigForm::TConfigForm() {
  setWindowTitle(QStringLiteral("Orvotron Screensaver"));
  auto *buttons = new QDialogButtonBox(this);
  BtnOK = buttons->addButton(QStringLiteral("&Ok"), QDialogButtonBox::AcceptRole);
  BtnCancel = buttons->addButton(QStringLiteral("&Abbrechen"), QDialogButtonBox::RejectRole);
  BtnOK->setDefault(true);
  connect(BtnOK, &QPushButton::clicked, this, &TConfigForm::BtnOKClick);
  connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
  auto *layout = new QVBoxLayout(this);
  layout->addStretch();
  layout->addWidget(buttons);
  resize(640, 480);
}

int TConfigForm::ShowModalOver(QWindow *over) {
  setParent(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
  winId();
  if (windowHandle()) windowHandle()->setTransientParent(over);
  const int result = exec();
  if (windowHandle()) windowHandle()->setTransientParent(nullptr);
  return result;
}

int TConfigForm::ShowModalToNative(quint32 windowId) {
  setParent(nullptr, Qt::Dialog);
  // The dialog stays above the requesting window and goes with it; the window
  // object is released as soon as the dialog closes.
  std::unique_ptr<QWindow> owner(windowId ? QWindow::fromWinId(windowId) : nullptr);
  winId();
  if (owner && windowHandle()) windowHandle()->setTransientParent(owner.get());
  const int result = exec();
  if (windowHandle()) windowHandle()->setTransientParent(nullptr);
  return result;
}

void TConfigForm::showEvent(QShowEvent *event) {
  // Restoring a minimised dialog is also a show event; reloading then would
  // throw away the user's unsaved edits.
  if (!event->spontaneous()) LoadSettings();
  QDialog::showEvent(event);
}

void TConfigForm::BtnOKClick() {
  try {
    SaveSettings();
    accept();
  } catch (const EIniFileError &e) {
    // The dialog stays open so nothing the user entered is lost.
    QMessageBox::critical(this, windowTitle(), QString::fromLocal8Bit(e.what()));
  }
}
