#pragma once
// The property panels of the configuration dialog, one per widget kind, and
// the screen care rows of the General Settings page. Each panel is a table of
// rows (what control, its caption and place, the property it edits); one
// routine builds a panel from its table and binds every control to the
// edited object's property of that name. A new kind adds a table, not code.

#include <QHash>
#include <QPoint>
#include <QStringList>
#include <QWidget>
#include <vector>

class QLabel;

enum class TControlKind {
  Text,     // edit field, the property's text
  Number,   // edit field with the numeric key filter, an integer property
  Combo,    // editable drop-down, the position of the selected entry
  Check,    // check box with its caption left of the box
  Radio,    // radio button, one of the panel's pair
  TrackBar, // horizontal slider with a value label beside it
  Time,     // edit field for a time of day, "HH:MM", or empty
};

struct TPanelRow {
  TControlKind Kind;
  const char *Name;    // the control's object name
  const char *Caption; // the label beside it, or the control's own caption
  int X, Y, W;         // place on the panel and width
  const char *Property;
  QStringList Entries = {}; // combo entries, in value order
  QPoint LabelAt = {-1, -1};  // a label placed on its own; else left of the field
  int Min = 0, Max = 0, Tick = 0;             // track bar range and tick spacing
  const char *ValueLabel = nullptr;           // track bar: the value label's object name
  const char *Suffix = nullptr;               // track bar: after the value, e.g. " %"
  QPoint ValueAt = {-1, -1};                  // track bar: where the value label is centred
};

// The two radio buttons of a panel and the field each one enables.
struct TRadioRule {
  const char *VariableRadio, *VariableField;
  const char *StaticRadio, *StaticField;
  bool VariableFilledLast; // when both are true, the one filled last wins
};

// A "..." button that fills a text field from a dialog.
struct TPickButton {
  enum TPick { Colour, Picture };
  const char *Name;
  int X, Y;
  const char *Field;
  TPick Pick;
};

struct TPanelTable {
  const char *TypeName; // the kind the panel edits
  const char *Name;     // the panel's object name
  std::vector<TPanelRow> Rows;
  std::vector<TRadioRule> Radios = {};
  std::vector<TPickButton> Buttons = {};
};

// A caption to the left of a field, right-aligned, 10 pixels from it (less
// where the caption needs the room).
QLabel *AddFieldLabel(QWidget *parent, const QString &caption, const QRect &field);

// Every kind's panel, in the order the dialog compares type names.
const std::vector<TPanelTable> &PanelTables();
const TPanelTable *PanelTableFor(const QString &typeName);
// The screen care rows of the General Settings page (properties of TCareValues).
const TPanelTable &CarePanelTable();

inline constexpr QSize PanelSize(247, 314);

class TPropertyPanel : public QWidget {
  Q_OBJECT
public:
  TPropertyPanel(const TPanelTable &table, QWidget *parent);

  const TPanelTable &Table() const { return TableRef; }
  // Fills the controls from the object (a widget) and edits it from then on;
  // filling writes nothing back.
  void Show(QObject *target);
  QObject *Edited() const { return Target; }
  // Hides the panel and lets go of its widget, which may be deleted next.
  void Release();
  QWidget *Control(const char *name) const { return Controls.value(QString::fromLatin1(name)); }

private:
  void AddRow(const TPanelRow &row);
  void AddLabel(const TPanelRow &row, const QRect &field);
  void AddButton(const TPickButton &button);
  void Fill();
  void FillRadios();
  void WriteBack();
  void ApplyRadioRule();
  void ShowValues();
  void Changed();

  const TPanelTable &TableRef;
  QHash<QString, QWidget *> Controls;
  QObject *Target = nullptr;
  bool Filling = false;
};
