/*
 * Describes the property panels as static tables and turns a table into working controls. The
 * constructor creates the controls row by row and files them by object name in Controls, which the
 * other methods look them up in. Show then loads a target object's properties into the controls.
 * From there an edit by the user runs through Changed, which writes the whole panel back to the
 * target, then updates which fields are enabled and the slider labels. Filling and Target decide
 * whether a signal from a control may reach the target at all. Panels keep a reference to their
 * table, so tables have to outlive them.
 */
#include "dialog/Panels.h"

#include "dialog/Controls.h"
#include "util/Colors.h"
#include "util/TextNumbers.h"
#include "widgets/Widgets.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>

namespace {

using K = TControlKind;

constexpr int RowHeight = 21;
constexpr int LabelGap = 10; // between a caption and its field

// Leaves LabelAt unset, so the caption goes to the left of the field. For check boxes and radio
// buttons the caption becomes the control's own text.
TPanelRow Field(K kind, const char *name, const char *caption, int x, int y, int w, const char *property) {
  return {kind, name, caption, x, y, w, property};
}

// The position of an entry is the value stored in the property: with "Glass" and "Orvopanel", 0
// means the first and 1 the second. Reordering the entries changes what stored values mean. The
// width of 148 is a minimum that AddRow may raise.
TPanelRow Combo(const char *name, const char *caption, int x, int y, const char *property,
                QStringList entries, QPoint labelAt = {-1, -1}) {
  TPanelRow row{K::Combo, name, caption, x, y, 148, property, std::move(entries)};
  row.LabelAt = labelAt;
  return row;
}

// A labelAt with a negative x puts the caption left of the bar, as for an ordinary field. The x of
// valueAt is the middle of the value label, not its left edge.
TPanelRow Track(const char *name, const char *caption, QPoint labelAt, int x, int y, const char *property,
                int min, int max, int tick, const char *valueLabel, const char *suffix, QPoint valueAt) {
  // Narrower than the classic 131 pixels, so that "150 %" fits between the
  // bar's end and the panel's edge in today's wider system fonts.
  TPanelRow row{K::TrackBar, name, caption, x, y, 121, property};
  row.LabelAt = labelAt;
  row.Min = min, row.Max = max, row.Tick = tick;
  row.ValueLabel = valueLabel, row.Suffix = suffix, row.ValueAt = valueAt;
  return row;
}

// Names tie the parts of a table together: radio rules and pick buttons refer to rows by control
// name, and the lookups use the result without a null check, so a name there must match a row of
// the same table. Names must also be unique within a table, as a second control of the same name
// would replace the first in Controls.
std::vector<TPanelTable> MakeTables() {
  return {
      {"Textbox",
       "PnlTextbox",
       {Field(K::Text, "EdtTextboxName", "Name:", 88, 21, 148, "Name"),
        Combo("CBTextboxStyle", "Style", 88, 48, "Style", {"Glass", "Orvopanel"}, {55, 51}),
        Field(K::Number, "EdtTextboxTextVar", "Text Variable:", 88, 75, 57, "TextVar"),
        Field(K::Number, "EdtTextboxLeft", "Left:", 88, 102, 41, "Left"),
        Field(K::Number, "EdtTextboxTop", "Top:", 88, 129, 41, "Top"),
        Field(K::Number, "EdtTextboxWidth", "Width:", 88, 156, 41, "Width"),
        Field(K::Number, "EdtTextboxHeight", "Height:", 88, 183, 41, "Height")}},
      {"Clock",
       "PnlSClock",
       {Field(K::Text, "EdtSClockName", "Name:", 88, 21, 148, "Name"),
        Field(K::Number, "EdtSClockLeft", "Left:", 88, 48, 41, "OffsetX"),
        Field(K::Number, "EdtSClockTop", "Top:", 88, 75, 41, "Top"),
        Combo("CmbSClockDesign", "Design:", 88, 102, "Design",
              {"Naked", "Whitebar right attached", "Whitebar left attached"}, {42, 105}),
        Field(K::Check, "CBSClockShowSeconds", "Show Seconds", 8, 133, 97, "ShowSeconds")}},
      {"Text",
       "PnlText",
       {Field(K::Text, "EdtTextName", "Name:", 88, 21, 148, "Name"),
        Field(K::Number, "EdtTextLeft", "Left:", 88, 48, 41, "Left"),
        Field(K::Number, "EdtTextTop", "Top:", 88, 75, 41, "Top"),
        Field(K::Text, "EdtTextColor", "Color:", 88, 102, 81, "Color"),
        Field(K::Number, "EdtTextFontsize", "Fontsize:", 88, 129, 41, "Fontsize"),
        Field(K::Radio, "RBTextVariable", "Text from variable", 16, 164, 113, "ReadTextFromVariable"),
        Field(K::Number, "EdtTextVar", "Orvo Variable:", 99, 184, 57, "TextVar"),
        Field(K::Radio, "RBTextStatic", "Static text", 16, 214, 113, "ReadStaticText"),
        Field(K::Text, "EdtTextStaticText", "Text:", 99, 237, 137, "StaticText")},
       {{"RBTextVariable", "EdtTextVar", "RBTextStatic", "EdtTextStaticText", true}},
       {{"BtnTextColor", 149, 104, "EdtTextColor", TPickButton::Colour}}},
      {"Polaroid",
       "PnlPolaroid",
       {Field(K::Text, "EdtPolaroidName", "Name:", 88, 21, 148, "Name"),
        Field(K::Number, "EdtPolaroidVar", "Orvo Variable:", 88, 48, 57, "PathVar"),
        Field(K::Number, "EdtPolaroidLeft", "Left:", 88, 75, 41, "Left"),
        Field(K::Number, "EdtPolaroidTop", "Top:", 88, 102, 41, "Top"),
        Combo("CmbPolaroidStyle", "Style:", 88, 129, "Style", {"Polaroid", "TV"}, {39, 132}),
        Track("TBPolaroidZoom", "Zoom:", {48, 192}, 81, 187, "Zoom", 50, 150, 10, "LblPolaroidZoom", " %",
              {225, 192}),
        Track("TBPolaroidAngle", "Angle:", {48, 228}, 81, 226, "Angle", -19, 19, 2, "LblPolaroidAngle",
              "\u00B0", {225, 228})}},
      {"Notiz",
       "PnlNotiz",
       {Field(K::Text, "EdtNotizName", "Name:", 88, 21, 148, "Name"),
        Field(K::Number, "EdtNotizTextVar", "Orvo Variable:", 88, 48, 57, "TextVar"),
        Field(K::Number, "EdtNotizLeft", "Left:", 88, 75, 41, "Left"),
        Field(K::Number, "EdtNotizTop", "Top:", 88, 102, 41, "Top"),
        Field(K::Number, "EdtNotizWidth", "Width:", 88, 129, 41, "Width"),
        Field(K::Number, "EdtNotizHeight", "Height:", 88, 156, 41, "Height")}},
      {"Image",
       "PnlImage",
       {Field(K::Text, "EdtImageName", "Name:", 88, 21, 148, "Name"),
        Field(K::Number, "EdtImageLeft", "Left:", 88, 48, 41, "Left"),
        Field(K::Number, "EdtImageTop", "Top:", 88, 75, 41, "Top"),
        Field(K::Number, "EdtImageWidth", "Width:", 88, 102, 41, "Width"),
        Field(K::Number, "EdtImageHeight", "Height:", 88, 129, 41, "Height"),
        Field(K::Radio, "RBImageVariable", "Path from Variable", 24, 156, 113, "ReadFromVariable"),
        Field(K::Number, "EdtImagePathVar", "Path Variable:", 104, 174, 57, "PathVar"),
        Field(K::Radio, "RBImageStatic", "Static path", 24, 203, 113, "ReadStaticPath"),
        Field(K::Text, "EdtImagePath", "Path:", 104, 220, 134, "StaticPath")},
       {{"RBImageVariable", "EdtImagePathVar", "RBImageStatic", "EdtImagePath", false}},
       {{"BtnImagePath", 218, 222, "EdtImagePath", TPickButton::Picture}}},
      {"LCD",
       "PnlLCD",
       {Field(K::Text, "EdtLCDName", "Name:", 88, 21, 148, "Name"),
        Field(K::Number, "EdtLCDLeft", "Left:", 88, 48, 41, "Left"),
        Field(K::Number, "EdtLCDTop", "Top:", 88, 75, 41, "Top"),
        Field(K::Number, "EdtLCDTextVar", "Orvo Variable:", 88, 102, 57, "TextVar")}},
      {"RSS",
       "PnlRSS",
       {Field(K::Text, "EdtRSSName", "Name:", 88, 21, 148, "Name"),
        Combo("CBRSSStyle", "Style", 88, 48, "Style", {"Orvopanel"}, {55, 51}),
        Field(K::Number, "EdtRSSLeft", "Left:", 88, 75, 41, "Left"),
        Field(K::Number, "EdtRSSTop", "Top:", 88, 102, 41, "Top"),
        Field(K::Number, "EdtRSSWidth", "Width:", 88, 129, 41, "Width"),
        Field(K::Number, "EdtRSSHeight", "Item Height:", 88, 156, 41, "Height"),
        Field(K::Number, "EdtRSSItemCount", "Item Count:", 88, 183, 41, "ItemCount"),
        Field(K::Number, "EdtRSSFeed1", "Feed Variable:", 88, 210, 57, "FeedVar1")}},
      {"Calendar",
       "PnlCalendar",
       {Field(K::Text, "EdtCalendarName", "Name:", 88, 21, 148, "Name"),
        Field(K::Number, "EdtCalendarFeed", "Feed Variable:", 88, 48, 57, "FeedVar"),
        Field(K::Number, "EdtCalendarLeft", "Left:", 88, 75, 41, "Left"),
        Field(K::Number, "EdtCalendarTop", "Top:", 88, 102, 41, "Top"),
        Field(K::Number, "EdtCalendarWidth", "Width:", 88, 129, 41, "Width"),
        Field(K::Number, "EdtCalendarHeight", "Item Height:", 88, 156, 41, "Height"),
        Field(K::Number, "EdtCalendarItemCount", "Item Count:", 88, 183, 41, "ItemCount"),
        Field(K::Number, "EdtCalendarDays", "Days:", 88, 210, 41, "Days"),
        Field(K::Text, "EdtCalendarColor", "Color:", 88, 237, 81, "Color"),
        Field(K::Number, "EdtCalendarFontsize", "Fontsize:", 88, 264, 41, "Fontsize"),
        Field(K::Check, "CBCalendarShowLocation", "Show Location", 8, 293, 97, "ShowLocation")},
       {},
       {{"BtnCalendarColor", 149, 239, "EdtCalendarColor", TPickButton::Colour}}},
  };
}

TPanelTable MakeCareTable() {
  return {"Settings",
          "PnlScreenCare",
          {Field(K::Number, "EdtPixelShift", "Pixel Shift:", 132, 0, 41, "PixelShift"),
           Field(K::Time, "EdtNightFrom", "Night Hours:", 132, 27, 45, "NightFrom"),
           [] {
             // Field has no parameter for a label position, so the row is changed after it is
             // made. The "to" stands between the two times: the first field ends at 132 + 45 =
             // 177, the label starts at 181 and the second field at 193.
             TPanelRow to = Field(K::Time, "EdtNightTo", "to", 193, 27, 45, "NightTo");
             to.LabelAt = {181, 30};
             return to;
           }(),
           Track("TBNightBrightness", "Night Brightness:", {-1, -1}, 126, 54, "NightBrightness", 0, 100, 10,
                 "LblNightBrightness", " %", {275, 60}),
           Field(K::Text, "EdtScreenVar", "Screen Variable:", 132, 87, 57, "ScreenVar"),
           Field(K::Text, "EdtBrightnessVar", "Brightness Variable:", 132, 114, 57, "BrightnessVar")}};
}

} // namespace

const TPanelTable &CarePanelTable() {
  // Built on the first call and kept until the program ends, so a panel can hold a reference to
  // it.
  static const TPanelTable table = MakeCareTable();
  return table;
}

const std::vector<TPanelTable> &PanelTables() {
  // The vector is never changed after it is built, so pointers and references to its tables stay
  // valid.
  static const std::vector<TPanelTable> tables = MakeTables();
  return tables;
}

const TPanelTable *PanelTableFor(const QString &typeName) {
  // Upper and lower case do not matter: "rss" finds the table "RSS". A kind without a table gives
  // null, which the caller has to expect.
  for (const TPanelTable &table : PanelTables())
    if (typeName.toUpper() == QString::fromLatin1(table.TypeName).toUpper()) return &table;
  return nullptr;
}

// Entries longer than the field: the drop-down list is as wide as the longest
// needs, and the field shows the start of the chosen one, not its end.
static void ShowEntriesWhole(QComboBox *combo) {
  combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // Measured once, here, so the entries must already be in the combo. Entries added later would
  // not widen the list.
  int widest = 0;
  for (int i = 0; i < combo->count(); ++i)
    widest = std::max(widest, combo->view()->fontMetrics().horizontalAdvance(combo->itemText(i)));
  // Room beside the text: the list's frame on both sides, a scroll bar, and 16 pixels to spare.
  const int margins =
      2 * combo->view()->frameWidth() + combo->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 16;
  combo->view()->setMinimumWidth(widest + margins);
  // Moving the cursor to position 0 scrolls the edit field back to its start. It is done after
  // each change of entry, and once now for the entry that is already selected.
  const auto showStart = [combo] {
    if (combo->lineEdit()) combo->lineEdit()->setCursorPosition(0);
  };
  QObject::connect(combo, &QComboBox::currentIndexChanged, combo, showStart);
  showStart();
}

TPropertyPanel::TPropertyPanel(const TPanelTable &table, QWidget *parent) : QWidget(parent), TableRef(table) {
  setObjectName(QString::fromLatin1(table.Name));
  resize(PanelSize);
  for (const TPanelRow &row : table.Rows)
    AddRow(row);
  // Buttons come after the rows because later children lie on top. The picture button spans 218 to
  // 236, inside its path field, which spans 104 to 238, and would otherwise be covered by it.
  for (const TPickButton &button : table.Buttons)
    AddButton(button);
  hide();
}

QLabel *AddFieldLabel(QWidget *parent, const QString &caption, const QRect &field) {
  auto *label = new QLabel(caption, parent);
  label->adjustSize();
  // For a field at x 88 the label is normally 78 wide, which leaves the gap of 10. A caption
  // needing 82 gets 82, and one needing 90 is held at 84, so that at least 4 pixels stay free
  // before the field.
  label->setGeometry(0, field.y(), std::max(field.x() - LabelGap, std::min(label->width(), field.x() - 4)),
                     field.height());
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

void TPropertyPanel::AddLabel(const TPanelRow &row, const QRect &field) {
  const QString caption = QString::fromUtf8(row.Caption);
  // A negative x is the default of LabelAt and means that the row asks for no place of its own.
  if (row.LabelAt.x() < 0) {
    AddFieldLabel(this, caption, field);
    return;
  }
  auto *label = new QLabel(caption, this);
  // The move needs the label's real width. For a field at x 88 and a label asked for at 55, a
  // caption 40 wide starts at 88 - 4 - 40 = 44 instead.
  label->adjustSize();
  // Where it was placed, unless its text would then run into the field.
  label->move(std::min(row.LabelAt.x(), field.x() - 4 - label->width()), row.LabelAt.y());
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

// Creates the control for one row, connects it to Changed, files it under its name and places it.
// Text fields, combos and sliders also signal when the program sets them, which is why Show raises
// Filling. Check boxes and radio buttons are connected by clicked, which setChecked does not emit.
void TPropertyPanel::AddRow(const TPanelRow &row) {
  const QString name = QString::fromLatin1(row.Name);
  const QString caption = QString::fromUtf8(row.Caption);
  QWidget *control = nullptr;
  switch (row.Kind) {
  case K::Text:
  case K::Number:
  case K::Time: {
    auto *edit = new QLineEdit(this);
    if (row.Kind == K::Number) TNumericFilter::Install(edit);
    if (row.Kind == K::Time) {
      edit->setPlaceholderText(QStringLiteral("HH:MM"));
      edit->setMaxLength(5);
    }
    connect(edit, &QLineEdit::textChanged, this, &TPropertyPanel::Changed);
    control = edit;
    break;
  }
  case K::Combo: {
    auto *combo = new QComboBox(this);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert); // Enter must not add what was typed
    combo->addItems(row.Entries);
    ShowEntriesWhole(combo);
    // Typing can change the text without changing the index, so both signals are needed. Choosing
    // an entry may run Changed twice, which stores the same values again.
    connect(combo, &QComboBox::currentIndexChanged, this, &TPropertyPanel::Changed);
    connect(combo, &QComboBox::editTextChanged, this, &TPropertyPanel::Changed);
    control = combo;
    break;
  }
  case K::Check: {
    auto *check = new QCheckBox(caption, this);
    check->setLayoutDirection(Qt::RightToLeft); // the caption left of the box
    connect(check, &QCheckBox::clicked, this, &TPropertyPanel::Changed);
    control = check;
    break;
  }
  case K::Radio: {
    auto *radio = new QRadioButton(caption, this);
    // Clicking one radio button unchecks its partner, which sends no clicked of its own. Changed
    // still stores both, because it writes all rows.
    connect(radio, &QRadioButton::clicked, this, &TPropertyPanel::Changed);
    control = radio;
    break;
  }
  case K::TrackBar: {
    auto *bar = new QSlider(Qt::Horizontal, this);
    bar->setRange(row.Min, row.Max);
    bar->setTickInterval(row.Tick);
    bar->setTickPosition(QSlider::TicksBelow);
    connect(bar, &QSlider::valueChanged, this, &TPropertyPanel::Changed);
    auto *value = new QLabel(this);
    value->setObjectName(QString::fromLatin1(row.ValueLabel));
    value->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Centred on ValueAt: for x 225 the label covers 205 to 245, between the end of the bar at 81
    // + 121 = 202 and the panel's edge at 247.
    value->setGeometry(row.ValueAt.x() - 20, row.ValueAt.y(), 40, RowHeight);
    // Filed beside the controls, so that ShowValues finds it by the name in the row.
    Controls.insert(value->objectName(), value);
    control = bar;
    break;
  }
  }
  control->setObjectName(name);
  const int height = row.Kind == K::TrackBar                        ? 33
                     : row.Kind == K::Radio || row.Kind == K::Check ? 17
                                                                    : RowHeight;
  // A caption in this font may be wider than the place it was given: the
  // control grows to show it whole.
  int width =
      row.Kind == K::Radio || row.Kind == K::Check ? std::max(row.W, control->sizeHint().width()) : row.W;
  // A combo grows towards the width its longest entry needs, as far as the
  // panel lets it.
  if (row.Kind == K::Combo)
    width = std::clamp(control->sizeHint().width(), row.W, std::max(row.W, PanelSize.width() - row.X));
  // For a combo of width 148 at x 88 the limits are 148 and 247 - 88 = 159: one that needs 120
  // gets 148, and one that needs 180 gets 159.
  control->setGeometry(row.X, row.Y, width, height);
  Controls.insert(name, control);
  // Check boxes and radio buttons show the caption themselves, so a label would repeat it.
  if (row.Kind != K::Check && row.Kind != K::Radio) AddLabel(row, control->geometry());
}

void TPropertyPanel::AddButton(const TPickButton &button) {
  auto *pick = new QPushButton(QStringLiteral("..."), this);
  pick->setObjectName(QString::fromLatin1(button.Name));
  pick->setGeometry(button.X, button.Y, 18, 18);
  Controls.insert(pick->objectName(), pick);
  // The button's description is captured by value, since the parameter is a reference that need
  // not last until the click. The field is looked up at the click.
  connect(pick, &QPushButton::clicked, this, [this, button] {
    auto *field = qobject_cast<QLineEdit *>(Control(button.Field));
    // If the dialog returns nothing, the field keeps its text. Otherwise setText emits
    // textChanged, so the choice is stored the same way as typed text.
    if (button.Pick == TPickButton::Colour) {
      // The number handed over has red in the lowest byte: red 0x12, green 0x34 and blue 0x56 give
      // 0x563412.
      if (const auto colour = UserDialogs().PickColour(window()))
        field->setText(FormatColor(quint32(qRed(colour->rgb())) | quint32(qGreen(colour->rgb())) << 8 |
                                   quint32(qBlue(colour->rgb())) << 16));
    } else if (const auto path = UserDialogs().PickPicture(window())) {
      field->setText(*path); // also while the field is disabled
    }
  });
}

// The target must not be null, as Fill reads from it at once. The radio rule and the value labels
// come after Fill because they read the filled controls, and Changed, which would normally update
// them, does nothing meanwhile.
void TPropertyPanel::Show(QObject *target) {
  // Without this flag the first field to be filled would trigger WriteBack, and the rows not yet
  // filled would put the previous target's values into the new one.
  Filling = true;
  Target = target;
  Fill();
  ApplyRadioRule();
  ShowValues();
  show();
  raise();
  Filling = false;
}

void TPropertyPanel::Release() {
  // From here on Changed returns early, so a late signal cannot touch the old target.
  Target = nullptr;
  hide();
}

void TPropertyPanel::Fill() {
  for (const TPanelRow &row : TableRef.Rows) {
    const QVariant value = Target->property(row.Property);
    QWidget *control = Control(row.Name);
    switch (row.Kind) {
    case K::Text:
    case K::Time:
      qobject_cast<QLineEdit *>(control)->setText(value.toString());
      break;
    case K::Number:
      // A property that is missing or is not a number is shown as 0.
      qobject_cast<QLineEdit *>(control)->setText(QString::number(value.toInt()));
      break;
    case K::Combo:
      // An index of -1, which WriteBack stores for text that is no entry, selects nothing and
      // leaves the field empty.
      qobject_cast<QComboBox *>(control)->setCurrentIndex(value.toInt());
      break;
    case K::Check:
      qobject_cast<QCheckBox *>(control)->setChecked(value.toBool());
      break;
    case K::Radio:
      break; // in the order the rule gives, below
    case K::TrackBar:
      // The slider keeps the value within its range: a zoom of 200 shows as 150, and the next edit
      // anywhere in the panel stores 150.
      qobject_cast<QSlider *>(control)->setValue(value.toInt());
      break;
    }
  }
  FillRadios();
}

// Filled one after the other as exclusive buttons would be: the one filled
// last wins when both are true, and neither is checked when both are false.
void TPropertyPanel::FillRadios() {
  for (const TRadioRule &rule : TableRef.Radios) {
    auto *variable = qobject_cast<QRadioButton *>(Control(rule.VariableRadio));
    auto *fixed = qobject_cast<QRadioButton *>(Control(rule.StaticRadio));
    // Finds the property through the row that has the radio button's name. A button without a row
    // counts as false.
    const auto property = [this](QRadioButton *radio) {
      for (const TPanelRow &row : TableRef.Rows)
        if (radio->objectName() == QLatin1String(row.Name)) return Target->property(row.Property).toBool();
      return false;
    };
    // Qt refuses to uncheck the checked button of an exclusive group, so with exclusivity on, a
    // target with both properties false would keep the previous target's choice. It is switched on
    // again at the end, for the user's clicks.
    variable->setAutoExclusive(false);
    fixed->setAutoExclusive(false);
    // In the "Text" table the variable is filled last and wins when both are true. In the "Image"
    // table the static path does.
    QRadioButton *first = rule.VariableFilledLast ? fixed : variable;
    QRadioButton *last = rule.VariableFilledLast ? variable : fixed;
    first->setChecked(property(first));
    last->setChecked(property(last));
    if (last->isChecked()) first->setChecked(false);
    variable->setAutoExclusive(true);
    fixed->setAutoExclusive(true);
  }
}

void TPropertyPanel::ApplyRadioRule() {
  for (const TRadioRule &rule : TableRef.Radios) {
    // Only the variable's button is asked, so when neither is checked the static field is the
    // enabled one.
    const bool fromVariable = qobject_cast<QRadioButton *>(Control(rule.VariableRadio))->isChecked();
    Control(rule.VariableField)->setEnabled(fromVariable);
    Control(rule.StaticField)->setEnabled(!fromVariable);
  }
}

void TPropertyPanel::ShowValues() {
  // Shows the slider's value with its suffix, for example "100 %" for a zoom of 100. The suffix is
  // read as UTF-8 because of the degree sign.
  for (const TPanelRow &row : TableRef.Rows)
    if (row.Kind == K::TrackBar)
      qobject_cast<QLabel *>(Control(row.ValueLabel))
          ->setText(QString::number(qobject_cast<QSlider *>(Control(row.Name))->value()) +
                    QString::fromUtf8(row.Suffix));
}

// Every control of the panel goes back into its property, not only the one
// that changed. A number field that holds no number writes nothing.
void TPropertyPanel::WriteBack() {
  // Properties are set in table order, so a setter sees the rows above it already stored and those
  // below it still old.
  for (const TPanelRow &row : TableRef.Rows) {
    QWidget *control = Control(row.Name);
    QVariant value;
    switch (row.Kind) {
    case K::Text:
    case K::Time:
      value = qobject_cast<QLineEdit *>(control)->text();
      break;
    case K::Number:
      // Without a number, as in an emptied field, value stays invalid and the check at the end of
      // the loop skips the property, which keeps its last number while the user types.
      if (const auto number = TryTextToInt(qobject_cast<QLineEdit *>(control)->text())) value = *number;
      break;
    case K::Combo: {
      const auto *combo = qobject_cast<QComboBox *>(control);
      // Typed over, so that no entry is the text: no entry is selected.
      const bool selected =
          combo->currentIndex() >= 0 && combo->currentText() == combo->itemText(combo->currentIndex());
      // Changing "Glass" to "Glas" by hand stores -1, because the text no longer equals the
      // selected entry.
      value = selected ? combo->currentIndex() : -1;
      break;
    }
    case K::Check:
      value = qobject_cast<QCheckBox *>(control)->isChecked();
      break;
    case K::Radio:
      value = qobject_cast<QRadioButton *>(control)->isChecked();
      break;
    case K::TrackBar:
      value = qobject_cast<QSlider *>(control)->value();
      break;
    }
    // Qt converts the value to the property's type. A name that the target does not declare raises
    // no error but creates a dynamic property, so spelling in the tables matters.
    if (value.isValid()) Target->setProperty(row.Property, value);
  }
}

void TPropertyPanel::Changed() {
  // Target is null until the first Show and again after Release.
  if (Filling || !Target) return;
  WriteBack();
  // Runs on every change, since a click on a radio button has to swap the enabled field at once.
  ApplyRadioRule();
  ShowValues();
}
