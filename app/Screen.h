#pragma once
// The full-screen window of the screensaver and owner of the display loop. It
// holds the back buffer every frame is composed into, shows it on the screen
// (or scales it into a preview host window) and ends the screensaver on input.

#include <QImage>
#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <memory>

class QEventLoop;
class THostWindow;

class TScreenForm : public QWidget {
  Q_OBJECT
public:
  TScreenForm();
  ~TScreenForm() override;

  // Shows the form and returns once it has closed.
  void ShowModal();

  void StartLoop();
  void StopLoop();
  void Present();
  void RememberMousePos();
  void SetPreviewWnd(quint32 windowId);

  QImage BackBuffer;
  quint32 PreviewWnd = 0;
  QPoint LastMousePos;
  // Passes run so far; read by tests and benchmarks.
  quint64 PassCount = 0;

protected:
  void paintEvent(QPaintEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void FormShow();
  void LoopPass();
  void WaitOver();
  void OpenConfiguration();
  void PreviewGone();
  void GrabInput();

  bool LoopInstalled = false;
  bool AwaitingMessage = false; // the pause is over; the next message starts a pass
  bool PassQueued = false;
  bool CloseRequested = false;
  bool GrabPending = false;
  bool FrameShown = false; // BackBuffer on screen is the composed frame of the widgets as they are
  QEventLoop *ModalLoop = nullptr;
  QTimer WaitTimer;
  std::unique_ptr<THostWindow> Host;
};

extern TScreenForm *ScreenForm;
