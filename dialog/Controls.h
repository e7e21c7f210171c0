#pragma once
// Small pieces the configuration dialog is built from: the key filter of its
// number fields, the walk over a page's controls, and the one seam through
// which it asks the user for a file or a colour (tests answer in the user's
// place).

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QLineEdit;
class QWidget;

// Lets only digits and backspace through as typed; everything else typed
// (letters, the minus sign, the clipboard shortcuts) is dropped before it
// reaches the field. Pasting through the context menu still works.
class TNumericFilter : public QObject {
public:
  using QObject::QObject;
  static void Install(QLineEdit *field);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
};

// Appends page and then, depth first, every control below it whose help
// context (the "helpContext" property, 0 unless set) equals helpContext.
// Labels and tool buttons are no controls and are passed over; a field, a
// button, a combo box, a slider or a list is a control, but the parts it is
// made of are not searched.
void CollectControls(QWidget *page, int helpContext, QList<QWidget *> &list);

// What the dialog asks of the user. Each returns nothing when the user
// cancels.
// What the user answers when the settings file changed while the dialog was open.
enum class TChangedFileChoice { Reload, WriteAnyway, Cancel };

struct TUserDialogs {
  std::function<std::optional<QString>(QWidget *owner)> PickPicture;
  std::function<std::optional<QColor>(QWidget *owner)> PickColour;
  std::function<void(QWidget *owner, const QString &message)> ShowError;
  std::function<TChangedFileChoice(QWidget *owner, const QString &message)> AskChangedFile;
};
// The real dialogs; tests replace the functions.
TUserDialogs &UserDialogs();
