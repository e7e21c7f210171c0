#pragma once
// The configuration dialog: the server, the port and the background picture
// on one page, the widget list with a property panel per kind on the other.
// Showing it reloads the settings; list operations and panel edits change the
// widget list at once; only "&Ok" writes the file.

#include <QDialog>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QToolButton;
class QWidget;
class QWindow;
class TLayoutWindow;
class TPropertyPanel;
class TWidget;

// The screen care settings while the dialog edits them, as properties the
// General Settings page's rows bind to; "&Ok" takes them into Settings.
class TCareValues : public QObject {
  Q_OBJECT
  Q_PROPERTY(int PixelShift MEMBER PixelShift)
  Q_PROPERTY(QString NightFrom MEMBER NightFrom)
  Q_PROPERTY(QString NightTo MEMBER NightTo)
  Q_PROPERTY(int NightBrightness MEMBER NightBrightness)
  Q_PROPERTY(QString ScreenVar MEMBER ScreenVar)
  Q_PROPERTY(QString BrightnessVar MEMBER BrightnessVar)
public:
  int PixelShift = 0;
  QString NightFrom, NightTo; // "HH:MM", or empty: no night
  int NightBrightness = 30;
  QString ScreenVar, BrightnessVar; // variable ids, or empty: none
};

class TConfigForm : public QDialog {
  Q_OBJECT
public:
  TConfigForm();

  // Modal above a window of ours (the screen window, which stays on top).
  int ShowModalOver(QWindow *over);
  // Modal to a window of another program: `own` makes the dialog's window
  // belong to it, as the platform does that, for as long as its token lives.
  int ShowModalToNative(const std::function<std::shared_ptr<void>(QWindow *dialog)> &own);

  // The kinds "Add" offers, in offer order.
  QStringList WidgetTypes;

  QLabel *LblVersion = nullptr;
  QLabel *LblBrinkfeld = nullptr;
  QTabWidget *Pages = nullptr;
  QWidget *TabSettings = nullptr;
  QWidget *TabWidgets = nullptr;
  QLineEdit *EdtServer = nullptr;
  QLineEdit *EdtPort = nullptr;
  QLineEdit *EdtBGImage = nullptr;
  QPushButton *BtnBGImage = nullptr;
  QLineEdit *EdtDesignWidth = nullptr; // both empty: the layout's pixels are the screen's
  QLineEdit *EdtDesignHeight = nullptr;
  QPushButton *BtnThisScreen = nullptr;
  TPropertyPanel *CarePanel = nullptr; // pixel shift and night hours
  TCareValues CareValues;
  QListWidget *LBWidgets = nullptr;
  QToolButton *SpeedButton2 = nullptr; // up
  QToolButton *SpeedButton3 = nullptr; // down
  QPushButton *BtnDeleteWidget = nullptr;
  QComboBox *CBWidgets = nullptr;
  QPushButton *BtnAddWidget = nullptr;
  QPushButton *BtnLayout = nullptr;
  TLayoutWindow *LayoutWindow = nullptr; // made when first opened
  QPushButton *BtnOK = nullptr;
  QPushButton *BtnCancel = nullptr;
  std::vector<TPropertyPanel *> Panels;

  // The handlers, public so that tests drive them as a click would.
  void BtnOKClick();
  void BtnAddWidgetClick();
  void BtnDeleteWidgetClick();
  void MoveWidget(int step);
  void LBWidgetsClick();
  void BtnBGImageClick();
  void BtnThisScreenClick();
  void BtnLayoutClick();
  // The size the layout window places widgets in: the design size typed,
  // else the size of the screen the dialog is on.
  QSize LayoutSize() const;
  bool ReadDesignSize(QSize &size);
  bool MayWrite();
  bool ReadScreenCare();
  bool ReadVarId(const char *field, const QString &caption, const QString &text, int &id);
  void HidePanels();

  // The controls are made when the dialog is first shown: a screensaver that
  // never opens it does not pay for them at start.
  void setVisible(bool visible) override;

protected:
  void showEvent(QShowEvent *event) override;

private:
  void FormCreate();
  void FormShow();
  void BuildHeader();
  void BuildSettingsPage();
  void BuildWidgetsPage();
  void ShowScreenCare();
  void LayoutCurrentChanged(TWidget *w);
  void LayoutGeometryChanged(TWidget *w);
  void LayoutSettingsChanged();
  QLineEdit *LabelledField(QWidget *page, const QString &caption, int x, int y, int w);
  static QString Line(int i);

  bool Created = false;
};

extern TConfigForm *ConfigForm;
