/*
 * Builds the dialog's controls the first time it is shown, refills them from the loaded settings
 * on each opening, and on "&Ok" checks what was typed before saving it. Row i of the list on the
 * widgets page stands for item i of WidgetList, so adding, deleting and moving change both in the
 * same step. Code that changes the list mostly blocks its signals, because a change of the current
 * row otherwise runs LBWidgetsClick, which binds a property panel to the widget. List and layout
 * window pass their selection to each other, and a comparison with the current widget ends that
 * exchange.
 */
#include "dialog/ConfigForm.h"

#include "dialog/Controls.h"
#include "dialog/LayoutView.h"
#include "dialog/LayoutWindow.h"
#include "dialog/Panels.h"
#include "dialog/ProgramVersion.h"
#include "settings/Configuration.h"
#include "store/IniFile.h"
#include "util/TextNumbers.h"
#include "widgets/Widgets.h"
#include "widgets/kinds/KindTable.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QToolButton>
#include <QWindow>

TConfigForm *ConfigForm = nullptr;

namespace {

constexpr QSize ClientSize(480, 482);
constexpr int HeaderHeight = 81;
constexpr int TypeColumn = 120; // where the list's second column starts

// The kinds "Add" offers, in this order; a kind the program does not have
// yet is left out.
const char *const OfferOrder[] = {"Textbox", "Notiz", "Polaroid", "Clock", "LCD", "Text", "Image", "RSS"};

// List lines are "name TAB type"; the type is drawn in a second column.
class TTabbedLines : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The style draws the line's background and selection with no text, and the two columns are then
  // written on top.
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    const QStringList parts = item.text.split(QLatin1Char('\t'));
    // Without this the style would draw the raw line, tab included, underneath the columns.
    item.text.clear();
    item.widget->style()->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
    const bool selected = item.state & QStyle::State_Selected;
    painter->setPen(item.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QRect text = item.rect.adjusted(2, 0, -2, 0);
    // A long name is cut short with an ellipsis before the type's column.
    const QString name = item.fontMetrics.elidedText(parts.value(0), Qt::ElideRight, TypeColumn - 6);
    // The row's own width cancels out, so the name's rectangle is 120 - 4 = 116 pixels wide
    // however wide the list is. The name was cut to at most 114.
    painter->drawText(text.adjusted(0, 0, TypeColumn - 4 - text.width(), 0), Qt::AlignVCenter, name);
    // Whatever follows the first tab belongs here; further tabs become spaces, and a line without
    // a tab leaves the column blank.
    painter->drawText(text.adjusted(TypeColumn, 0, 0, 0), Qt::AlignVCenter, parts.mid(1).join(u' '));
  }
};

// The house of the logo, dark on the header's white, 64 x 64.
QPixmap HeaderLogo() {
  const QImage logo = LoadResourceImage(QStringLiteral("Logo"));
  // The house is the leftmost square of the logo, as wide as the image is high.
  QImage house = logo.copy(0, 0, logo.height(), logo.height())
                     .scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QPainter painter(&house);
  // SourceIn keeps the alpha already in the image and takes the colour from the fill, so only the
  // shape turns dark and transparent pixels stay transparent.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(house.rect(), QColor(0x1D, 0x29, 0x41));
  return QPixmap::fromImage(house);
}

// No layout manages these labels, so the label is sized to its text at once. Callers can rely on
// its width straight away, as the header does to place "visit".
QLabel *PlacedLabel(QWidget *parent, const QString &text, int x, int y) {
  auto *label = new QLabel(text, parent);
  label->adjustSize();
  label->move(x, y);
  return label;
}

} // namespace

TConfigForm::TConfigForm() {
  setWindowTitle(QStringLiteral("Orvotron Screensaver"));
  setFixedSize(ClientSize);
}

// The controls must exist before QDialog::setVisible runs, because that call leads to showEvent,
// and FormShow there writes into them. Later calls find Created set and go straight to the base
// class.
void TConfigForm::setVisible(bool visible) {
  if (visible && !Created) {
    Created = true;
    FormCreate();
  }
  QDialog::setVisible(visible);
}

// The order matters: WidgetTypes is filled before the widgets page copies it into its combo box,
// and Pages exists before the two pages add themselves to it.
void TConfigForm::FormCreate() {
  QFont font(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  // Sized in pixels to fit the fixed pixel positions used throughout, and set before any child is
  // made, so labels that size themselves to their text measure it in this font.
  font.setPixelSize(11);
  setFont(font);
  for (const char *type : OfferOrder)
    for (const TKind &kind : KindTable())
      if (kind.TypeName == QLatin1String(type)) WidgetTypes << kind.TypeName;
  // Kinds the order above does not name come after it, in the table's order.
  for (const TKind &kind : KindTable())
    if (!WidgetTypes.contains(kind.TypeName)) WidgetTypes << kind.TypeName;
  BuildHeader();
  Pages = new QTabWidget(this);
  Pages->setGeometry(8, 95, 466, 348);
  BuildSettingsPage();
  BuildWidgetsPage();
  Pages->setCurrentWidget(TabWidgets);
  BtnOK = new QPushButton(QStringLiteral("&Ok"), this);
  BtnOK->setGeometry(264, 449, 102, 25);
  // Return pressed in a field acts as a click on this button; the numeric filter lets that key
  // through for the same reason.
  BtnOK->setDefault(true);
  BtnCancel = new QPushButton(QStringLiteral("&Abbrechen"), this);
  BtnCancel->setGeometry(372, 449, 102, 25);
  connect(BtnOK, &QPushButton::clicked, this, &TConfigForm::BtnOKClick);
  connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TConfigForm::BuildHeader() {
  auto *band = new QWidget(this);
  band->setGeometry(0, 0, ClientSize.width(), HeaderHeight);
  // Without automatic filling the band would not paint the white set in its palette.
  band->setAutoFillBackground(true);
  QPalette white = band->palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, Qt::black);
  band->setPalette(white);
  auto *logo = new QLabel(band);
  logo->setGeometry(0, 0, 77, HeaderHeight);
  logo->setAlignment(Qt::AlignCenter);
  logo->setPixmap(HeaderLogo());
  QLabel *title = PlacedLabel(band, QStringLiteral("Orvotron Screensaver"), 104, 8);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  // PlacedLabel measured the text in the normal weight; bold is wider and would be cut off.
  title->adjustSize();
  LblVersion = PlacedLabel(
      band, QStringLiteral("Version %1 beta").arg(VersionText(QCoreApplication::applicationFilePath())), 104,
      27);
  LblBrinkfeld = new QLabel(band);
  LblBrinkfeld->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(HomePageUrl()));
  LblBrinkfeld->setOpenExternalLinks(true); // the desktop's handler for web addresses
  LblBrinkfeld->setCursor(Qt::PointingHandCursor);
  LblBrinkfeld->adjustSize();
  // Placed from the right: the link ends 8 pixels before the dialog's edge and is centred on y 60.
  LblBrinkfeld->move(ClientSize.width() - 8 - LblBrinkfeld->width(), 60 - LblBrinkfeld->height() / 2);
  QLabel *visit = PlacedLabel(band, QStringLiteral("visit"), 0, LblBrinkfeld->y());
  // The word goes 4 pixels left of the link. Its x depends on its own width, which is known only
  // once the label is made, hence the provisional 0 above.
  visit->move(LblBrinkfeld->x() - 4 - visit->width(), LblBrinkfeld->y());
}

// The geometry is set first because AddFieldLabel receives it to place the caption.
QLineEdit *TConfigForm::LabelledField(QWidget *page, const QString &caption, int x, int y, int w) {
  auto *field = new QLineEdit(page);
  field->setGeometry(x, y, w, 21);
  AddFieldLabel(page, caption, field->geometry());
  return field;
}

void TConfigForm::BuildSettingsPage() {
  TabSettings = new QWidget;
  TabSettings->setObjectName(QStringLiteral("TabSettings"));
  Pages->addTab(TabSettings, QStringLiteral("General Settings"));
  EdtServer = LabelledField(TabSettings, QStringLiteral("Orvo Server:"), 132, 21, 121);
  EdtPort = LabelledField(TabSettings, QStringLiteral("Port:"), 132, 48, 53);
  TNumericFilter::Install(EdtPort);
  EdtBGImage = LabelledField(TabSettings, QStringLiteral("Background Image:"), 132, 96, 285);
  BtnBGImage = new QPushButton(QStringLiteral("..."), TabSettings);
  BtnBGImage->setGeometry(423, 96, 24, 22);
  connect(BtnBGImage, &QPushButton::clicked, this, &TConfigForm::BtnBGImageClick);
  EdtDesignWidth = LabelledField(TabSettings, QStringLiteral("Design Size:"), 132, 123, 45);
  TNumericFilter::Install(EdtDesignWidth);
  PlacedLabel(TabSettings, QStringLiteral("x"), 181, 126);
  // No caption of its own: the "x" before it ties it to the width field, and "Design Size:" serves
  // both.
  EdtDesignHeight = new QLineEdit(TabSettings);
  EdtDesignHeight->setGeometry(193, 123, 45, 21);
  TNumericFilter::Install(EdtDesignHeight);
  BtnThisScreen = new QPushButton(QStringLiteral("This screen"), TabSettings);
  BtnThisScreen->setGeometry(246, 122, 90, 23);
  connect(BtnThisScreen, &QPushButton::clicked, this, &TConfigForm::BtnThisScreenClick);
  // The panel is only built here. ShowScreenCare binds it to CareValues each time the dialog is
  // filled.
  CarePanel = new TPropertyPanel(CarePanelTable(), TabSettings);
  CarePanel->setGeometry(0, 160, 460, 140);
  // Variable ids, typed as the widgets' are; empty is none.
  for (const char *name : {"EdtScreenVar", "EdtBrightnessVar"})
    TNumericFilter::Install(qobject_cast<QLineEdit *>(CarePanel->Control(name)));
}

void TConfigForm::BuildWidgetsPage() {
  TabWidgets = new QWidget;
  TabWidgets->setObjectName(QStringLiteral("TabWidgets"));
  Pages->addTab(TabWidgets, QStringLiteral("Widgets"));
  PlacedLabel(TabWidgets, QStringLiteral("Name"), 6, 8);
  // Lines up with the delegate's second column: the list starts at x 3 and the column 120 further
  // on.
  PlacedLabel(TabWidgets, QStringLiteral("Type"), 3 + TypeColumn, 8);
  LBWidgets = new QListWidget(TabWidgets);
  LBWidgets->setObjectName(QStringLiteral("LBWidgets"));
  LBWidgets->setGeometry(3, 24, 199, 214);
  LBWidgets->setItemDelegate(new TTabbedLines(LBWidgets));
  // Covers changes of the current row by mouse, keyboard or code, unless the list's signals are
  // blocked.
  connect(LBWidgets, &QListWidget::currentRowChanged, this, &TConfigForm::LBWidgetsClick);
  // A click on the line already selected fills its panel again too.
  connect(LBWidgets, &QListWidget::itemClicked, this, &TConfigForm::LBWidgetsClick);
  const auto arrow = [this](Qt::ArrowType type, int x) {
    auto *button = new QToolButton(TabWidgets);
    button->setArrowType(type);
    button->setAutoRaise(true);
    button->setGeometry(x, 244, 25, 24);
    return button;
  };
  SpeedButton2 = arrow(Qt::UpArrow, 3);
  SpeedButton3 = arrow(Qt::DownArrow, 34);
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { MoveWidget(-1); });
  connect(SpeedButton3, &QToolButton::clicked, this, [this] { MoveWidget(+1); });
  BtnDeleteWidget = new QPushButton(QStringLiteral("Delete"), TabWidgets);
  BtnDeleteWidget->setGeometry(109, 244, 93, 24);
  connect(BtnDeleteWidget, &QPushButton::clicked, this, &TConfigForm::BtnDeleteWidgetClick);
  CBWidgets = new QComboBox(TabWidgets);
  CBWidgets->setEditable(true);
  // Return in the editable field must not add the typed text as an entry: BtnAddWidgetClick uses
  // the combo box index directly as an index into WidgetTypes.
  CBWidgets->setInsertPolicy(QComboBox::NoInsert);
  CBWidgets->addItems(WidgetTypes);
  CBWidgets->setCurrentIndex(0);
  CBWidgets->setGeometry(3, 276, 151, 21);
  BtnAddWidget = new QPushButton(QStringLiteral("Add"), TabWidgets);
  BtnAddWidget->setGeometry(160, 274, 42, 24);
  connect(BtnAddWidget, &QPushButton::clicked, this, &TConfigForm::BtnAddWidgetClick);
  BtnLayout = new QPushButton(QStringLiteral("&Layout..."), TabWidgets);
  BtnLayout->setGeometry(3, 300, 199, 21);
  connect(BtnLayout, &QPushButton::clicked, this, &TConfigForm::BtnLayoutClick);
  // One panel per table, all at the same spot. LBWidgetsClick releases those that do not match
  // before it shows the one that does.
  for (const TPanelTable &table : PanelTables()) {
    auto *panel = new TPropertyPanel(table, TabWidgets);
    panel->move(208, 3);
    Panels.push_back(panel);
  }
}

int TConfigForm::ShowModalOver(QWindow *over) {
  setParent(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
  // Asking for the id creates the native window now, so windowHandle() exists and the transient
  // parent can be set before exec() shows the dialog.
  winId();
  if (windowHandle()) windowHandle()->setTransientParent(over);
  const int result = exec();
  // The link lasts for this one showing; the dialog lives on and may next be opened over another
  // window, or over none.
  if (windowHandle()) windowHandle()->setTransientParent(nullptr);
  return result;
}

int TConfigForm::ShowModalToNative(const std::function<std::shared_ptr<void>(QWindow *dialog)> &own) {
  setParent(nullptr, Qt::Dialog);
  // The dialog stays above the requesting window and goes with it, until it
  // closes.
  winId();
  // The token is not read again, but it has to stay in scope: it is held until exec() has returned
  // and released on leaving the method. With no function or no window handle it is null and the
  // dialog runs without an owner.
  const std::shared_ptr<void> owned = own && windowHandle() ? own(windowHandle()) : nullptr;
  return exec();
}

void TConfigForm::showEvent(QShowEvent *event) {
  // Restoring a minimised dialog is also a show event; reloading then would
  // throw away the user's unsaved edits.
  if (!event->spontaneous()) FormShow();
  QDialog::showEvent(event);
}

// The tab is what TTabbedLines splits on. The index must be a valid one in WidgetList.
QString TConfigForm::Line(int i) {
  const TWidget *w = WidgetList.Item(i);
  return w->Name + QLatin1Char('\t') + w->TypeName;
}

// Also called by MayWrite when the user picks Reload, so it has to work on a dialog that is
// already open, replacing every field and clearing the selection.
void TConfigForm::FormShow() {
  // The dialog shows no values: nothing to wait for.
  LoadSettings({}, std::chrono::milliseconds(0));
  HidePanels();
  EdtServer->setText(QString::fromLocal8Bit(Settings.Server));
  EdtPort->setText(QString::number(Settings.Port));
  EdtBGImage->setText(Settings.BGImage);
  // No design size shows as two blank fields, which ReadDesignSize reads back as none.
  const bool design = !Settings.DesignSize.isEmpty();
  EdtDesignWidth->setText(design ? QString::number(Settings.DesignSize.width()) : QString());
  EdtDesignHeight->setText(design ? QString::number(Settings.DesignSize.height()) : QString());
  ShowScreenCare();
  // Clearing and refilling would otherwise report row changes and run LBWidgetsClick while the
  // list is half filled.
  const QSignalBlocker quiet(LBWidgets);
  LBWidgets->clear();
  for (int i = 0; i < WidgetList.Count(); ++i)
    LBWidgets->addItem(Line(i));
  // Nothing is selected, in keeping with the panels hidden above.
  LBWidgets->setCurrentRow(-1);
  BtnOK->setFocus();
}

void TConfigForm::HidePanels() {
  for (TPropertyPanel *panel : Panels)
    panel->Release();
}

// Every field is checked before the question about a changed file is put, so the user is not asked
// to overwrite a file for input that would be refused anyway.
void TConfigForm::BtnOKClick() {
  const std::optional<int> port = TryTextToInt(EdtPort->text());
  if (!port) {
    // The dialog stays open with every edit; nothing is written.
    UserDialogs().ShowError(this, QStringLiteral("Port: \"%1\" is not a number.").arg(EdtPort->text()));
    EdtPort->setFocus();
    return;
  }
  QSize design;
  // Each check shows its own message and sets the focus. The || stops at the first failure, so one
  // click brings up one message.
  if (!ReadDesignSize(design) || !ReadScreenCare()) return;
  // After a Reload the fields hold the file's values again, so this click must end here and not go
  // on to save.
  if (!MayWrite()) return;
  Settings.Server = EdtServer->text().toLocal8Bit();
  Settings.Port = *port;
  Settings.BGImage = EdtBGImage->text();
  Settings.DesignSize = design;
  // accept() is reached only if SaveSettings did not throw. It also emits finished, which hides
  // the layout window.
  try {
    SaveSettings();
    accept();
  } catch (const EIniFileError &e) {
    // The dialog stays open so nothing the user entered is lost.
    UserDialogs().ShowError(this, QString::fromLocal8Bit(e.what()));
  }
}

// Another program changed the file while the dialog was open: writing would
// put the dialog's state over what it wrote, so the user decides. Reloading
// shows the file as it is now, in place of the dialog's edits.
bool TConfigForm::MayWrite() {
  if (!SettingsFileChangedSinceLoad()) return true;
  const QString message =
      QStringLiteral("The settings file %1 was changed by another program while this dialog was open.\n\n"
                     "Reload it, and lose the changes made here, or write the changes made here over it?")
          .arg(QDir::toNativeSeparators(IniPath()));
  switch (UserDialogs().AskChangedFile(this, message)) {
  case TChangedFileChoice::WriteAnyway:
    return true;
  case TChangedFileChoice::Reload:
    // Answering false after the refill leaves the dialog open on the file's values; saving takes
    // another click on "&Ok".
    FormShow();
    return false;
  case TChangedFileChoice::Cancel:
    return false;
  }
  // Reached only for a value outside the enumeration, which counts as Cancel.
  return false;
}

void TConfigForm::BtnAddWidgetClick() {
  // The index does not follow what is being typed: with "Textbox" chosen and cut to "Text" it
  // still points at "Textbox". The text is therefore compared with the entry as well.
  const int i = CBWidgets->currentIndex();
  // Typed over: no entry is selected, nothing to add.
  if (i < 0 || i >= WidgetTypes.size() || CBWidgets->currentText() != CBWidgets->itemText(i)) return;
  WidgetList.Add(CreateWidget(WidgetTypes[i]));
  // The line goes to the end, matching the widget's place in WidgetList. The selection and the
  // panel on show stay as they were.
  const QSignalBlocker quiet(LBWidgets);
  LBWidgets->addItem(Line(WidgetList.Count() - 1));
}

void TConfigForm::BtnDeleteWidgetClick() {
  const int i = LBWidgets->currentRow();
  if (i < 0) return;
  // The panels let go of the widget before it leaves WidgetList, so none is still bound to it
  // afterwards.
  HidePanels();
  WidgetList.Delete(i);
  const QSignalBlocker quiet(LBWidgets);
  // takeItem hands the item over to the caller, so it has to be deleted here.
  delete LBWidgets->takeItem(i);
  // The list would otherwise move the selection to a neighbouring line whose panel is not showing.
  LBWidgets->setCurrentRow(-1);
}

// The buttons pass -1 for up and +1 for down, so two neighbouring lines change places. At either
// end nothing moves: from row 0, up gives j = -1. With no selection i is -1, which the check also
// refuses.
void TConfigForm::MoveWidget(int step) {
  const int i = LBWidgets->currentRow();
  const int j = i + step;
  if (i >= 0 && j >= 0 && j < LBWidgets->count()) {
    WidgetList.Move(i, j);
    // The lines change places as they are: a name edited since the dialog
    // was shown stays as the list showed it.
    const QSignalBlocker quiet(LBWidgets);
    const QString line = LBWidgets->item(i)->text();
    LBWidgets->item(i)->setText(LBWidgets->item(j)->text());
    LBWidgets->item(j)->setText(line);
    // The same widget stays selected at its new row, so its panel can stay as it is and the signal
    // is not needed.
    LBWidgets->setCurrentRow(j);
  }
  LBWidgets->setFocus();
}

void TConfigForm::LBWidgetsClick() {
  const int i = LBWidgets->currentRow();
  // Clearing the selection also arrives here, as row -1, and leaves the panels alone; whoever
  // clears it calls HidePanels.
  if (i < 0 || i >= WidgetList.Count()) return;
  TWidget *widget = WidgetList.Item(i);
  // If no table exists for the kind, the first loop releases every panel and the second shows
  // none.
  const TPanelTable *table = PanelTableFor(widget->TypeName);
  // Only the panel of this kind shows; the others are hidden, not left behind it.
  for (TPropertyPanel *panel : Panels)
    if (&panel->Table() != table) panel->Release();
  for (TPropertyPanel *panel : Panels)
    if (&panel->Table() == table) panel->Show(widget);
  // The comparison ends the round trip: a selection made in the layout window comes here through
  // LayoutCurrentChanged and must not be sent back.
  if (LayoutWindow && LayoutWindow->View->Current() != widget) LayoutWindow->View->SelectOnly(widget);
}

// Two empty fields are no design size; otherwise both must make one.
bool TConfigForm::ReadDesignSize(QSize &size) {
  const QString w = EdtDesignWidth->text().trimmed(), h = EdtDesignHeight->text().trimmed();
  if (w.isEmpty() && h.isEmpty()) {
    // A default QSize counts as empty, which is how FormShow and LayoutSize recognise that no
    // design size is set.
    size = QSize();
    return true;
  }
  // 1920 and 1080 become "1920x1080". With only the width typed the text is "1920x", and an empty
  // result leads to the message.
  size = ParseDesignSize(w + u'x' + h);
  if (!size.isEmpty()) return true;
  // %3 and %4 each occur once per side of the size pair, and a single arg() fills both places of
  // the same marker.
  UserDialogs().ShowError(this, QStringLiteral("Design Size: \"%1 x %2\" is not a size from %3 x %3 to %4 x %4.")
                                    .arg(w, h)
                                    .arg(MinDesignSide)
                                    .arg(MaxDesignSide));
  EdtDesignWidth->setFocus();
  return false;
}

void TConfigForm::ShowScreenCare() {
  CareValues.PixelShift = Settings.PixelShift;
  CareValues.NightFrom = ClockTimeText(Settings.NightFrom);
  CareValues.NightTo = ClockTimeText(Settings.NightTo);
  CareValues.NightBrightness = Settings.NightBrightness;
  // An id of 0 means none and shows as a blank field; ReadVarId turns blank back into 0.
  const auto varText = [](int id) { return id ? QString::number(id) : QString(); };
  CareValues.ScreenVar = varText(Settings.ScreenVar);
  CareValues.BrightnessVar = varText(Settings.BrightnessVar);
  // Shown last so that the rows pick up the values just set.
  CarePanel->Show(&CareValues);
}

// Takes the screen care values into Settings; a time that is none, or a shift
// out of range, is named in a message and nothing is taken.
bool TConfigForm::ReadScreenCare() {
  // Returns false in every case so that a check can report, move the focus and leave in one
  // statement. The name must be that of a control on CarePanel, since the result of Control() is
  // used directly.
  const auto fail = [this](const char *field, const QString &message) {
    UserDialogs().ShowError(this, message);
    CarePanel->Control(field)->setFocus();
    return false;
  };
  const int shift = CareValues.PixelShift;
  if (shift < 0 || shift > MaxPixelShift)
    return fail("EdtPixelShift",
                QStringLiteral("Pixel Shift: \"%1\" is not a number from 0 to %2.").arg(shift).arg(MaxPixelShift));
  // An invalid time is refused only if something was typed. Blank text passes and stores the
  // invalid QTime, meaning no time is set.
  const QTime from = ParseClockTime(CareValues.NightFrom), to = ParseClockTime(CareValues.NightTo);
  if (!from.isValid() && !CareValues.NightFrom.trimmed().isEmpty())
    return fail("EdtNightFrom", QStringLiteral("Night Hours: \"%1\" is not a time (HH:MM).").arg(CareValues.NightFrom));
  if (!to.isValid() && !CareValues.NightTo.trimmed().isEmpty())
    return fail("EdtNightTo", QStringLiteral("Night Hours: \"%1\" is not a time (HH:MM).").arg(CareValues.NightTo));
  // Both ids are read into locals first, so a bad second one leaves Settings as it was.
  int screenVar = 0, brightnessVar = 0;
  if (!ReadVarId("EdtScreenVar", QStringLiteral("Screen Variable"), CareValues.ScreenVar, screenVar) ||
      !ReadVarId("EdtBrightnessVar", QStringLiteral("Brightness Variable"), CareValues.BrightnessVar, brightnessVar))
    return false;
  // Nothing below can fail, so the values are taken together.
  Settings.PixelShift = shift;
  Settings.NightFrom = from;
  Settings.NightTo = to;
  Settings.NightBrightness = CareValues.NightBrightness;
  Settings.ScreenVar = screenVar;
  Settings.BrightnessVar = brightnessVar;
  return true;
}

// A variable id of the screen's: empty is none (0).
bool TConfigForm::ReadVarId(const char *field, const QString &caption, const QString &text, int &id) {
  // "12" gives 12 and blank gives 0. Any other text without a valid id is reported and leaves id
  // unchanged.
  const std::optional<int> parsed = ParseVarId(text);
  if (!parsed && !text.trimmed().isEmpty()) {
    UserDialogs().ShowError(
        this, QStringLiteral("%1: \"%2\" is not a variable id (1 to 65535); empty for none.").arg(caption, text));
    CarePanel->Control(field)->setFocus();
    return false;
  }
  id = parsed.value_or(0);
  return true;
}

void TConfigForm::BtnThisScreenClick() {
  // Falls back to the primary screen if the dialog has none; with no screen at all the fields keep
  // their text.
  const QScreen *here = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!here) return;
  EdtDesignWidth->setText(QString::number(here->size().width()));
  EdtDesignHeight->setText(QString::number(here->size().height()));
}

// Works on the typed text, not on Settings, and reports no error: it runs on each keystroke while
// the layout window exists, and a half-typed size simply gives the screen's size until it is
// complete.
QSize TConfigForm::LayoutSize() const {
  const QSize design = ParseDesignSize(EdtDesignWidth->text().trimmed() + u'x' + EdtDesignHeight->text().trimmed());
  if (!design.isEmpty()) return design;
  const QScreen *here = screen() ? screen() : QGuiApplication::primaryScreen();
  // A fixed size stands in when there is no screen to ask.
  return here ? here->size() : QSize(1920, 1080);
}

void TConfigForm::BtnLayoutClick() {
  // The window is made once and kept. The connections belong inside this block, since making them
  // at each opening would run every handler several times.
  if (!LayoutWindow) {
    LayoutWindow = new TLayoutWindow(this);
    connect(LayoutWindow->View, &TLayoutView::CurrentChanged, this, &TConfigForm::LayoutCurrentChanged);
    connect(LayoutWindow->View, &TLayoutView::GeometryChanged, this, &TConfigForm::LayoutGeometryChanged);
    // The dialog's end, by "&Ok" or "&Abbrechen", ends the window's part too.
    connect(this, &QDialog::finished, LayoutWindow, &QWidget::hide);
    for (QLineEdit *field : {EdtDesignWidth, EdtDesignHeight, EdtBGImage})
      connect(field, &QLineEdit::textChanged, this, &TConfigForm::LayoutSettingsChanged);
  }
  // The window may have been hidden since the last change, so size, picture and selection are
  // brought up to date before it appears.
  LayoutSettingsChanged();
  const int row = LBWidgets->currentRow();
  // Without a selected row the null pointer leaves the layout with nothing selected.
  LayoutWindow->View->SelectOnly(row >= 0 && row < WidgetList.Count() ? WidgetList.Item(row) : nullptr);
  LayoutWindow->show();
  LayoutWindow->raise();
  LayoutWindow->activateWindow();
}

void TConfigForm::LayoutSettingsChanged() {
  if (LayoutWindow) LayoutWindow->View->SetLayout(LayoutSize(), EdtBGImage->text());
}

// A widget selected in the layout window is selected in the list, and its
// panel shows.
void TConfigForm::LayoutCurrentChanged(TWidget *w) {
  // Stays -1 for a null pointer as well as for a widget that is not in the list.
  int row = -1;
  for (int i = 0; i < WidgetList.Count(); ++i)
    if (WidgetList.Item(i) == w) row = i;
  if (row < 0) {
    const QSignalBlocker quiet(LBWidgets);
    LBWidgets->setCurrentRow(-1);
    // Called explicitly because LBWidgetsClick ignores row -1 and would leave the old panel up.
    HidePanels();
    return;
  }
  // The signals stay on here: the row change runs LBWidgetsClick, which shows the panel. If the
  // row is already current, nothing is emitted and nothing needs to change.
  LBWidgets->setCurrentRow(row);
}

// Moved or resized in the layout window: its panel shows the new numbers.
void TConfigForm::LayoutGeometryChanged(TWidget *w) {
  // Only a panel bound to this widget is filled again, so a move does not bring up a panel for a
  // widget that is not being edited.
  for (TPropertyPanel *panel : Panels)
    if (w && panel->Edited() == w) panel->Show(w);
}

void TConfigForm::BtnBGImageClick() {
  // A cancelled choice keeps the old path. A new one also reaches an existing layout window,
  // through the field's textChanged.
  if (const auto path = UserDialogs().PickPicture(this)) EdtBGImage->setText(*path);
}
