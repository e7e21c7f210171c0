#include "dialog/Controls.h"

#include "util/TextNumbers.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

void TNumericFilter::Install(QLineEdit *field) { field->installEventFilter(new TNumericFilter(field)); }

bool TNumericFilter::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  const auto *key = static_cast<QKeyEvent *>(event);
  switch (key->key()) {
  case Qt::Key_Backspace:
  case Qt::Key_Delete:
  case Qt::Key_Return:
  case Qt::Key_Enter: // the dialog's default button
  case Qt::Key_Tab:
  case Qt::Key_Backtab:
  case Qt::Key_Escape:
    return false;
  default:
    break;
  }
  // Keys that type nothing (arrows, Home, End) move about as usual.
  const QString text = key->text();
  return !text.isEmpty() && !PassesNumericFilter(text[0]);
}

namespace {

// Labels and tool buttons are drawn on their parent; they are no controls.
bool IsControl(const QWidget *w) {
  return !qobject_cast<const QLabel *>(w) && !qobject_cast<const QToolButton *>(w);
}

// Whether the widget's children are controls placed on it (a page, a panel)
// rather than the parts it is made of (a combo box's field, a list's scroll bars).
bool HoldsControls(const QWidget *w) {
  return !qobject_cast<const QAbstractButton *>(w) && !qobject_cast<const QLineEdit *>(w) &&
         !qobject_cast<const QComboBox *>(w) && !qobject_cast<const QAbstractSlider *>(w) &&
         !qobject_cast<const QAbstractScrollArea *>(w) && !qobject_cast<const QAbstractSpinBox *>(w);
}

} // namespace

void CollectControls(QWidget *page, int helpContext, QList<QWidget *> &list) {
  if (page->property("helpContext").toInt() == helpContext) list.append(page);
  if (!HoldsControls(page)) return;
  for (QObject *child : page->children()) {
    auto *w = qobject_cast<QWidget *>(child);
    if (w && !w->isWindow() && IsControl(w)) CollectControls(w, helpContext, list);
  }
}

TUserDialogs &UserDialogs() {
  static TUserDialogs dialogs{
      [](QWidget *owner) -> std::optional<QString> {
        QFileDialog dialog(owner);
        dialog.setNameFilter(QStringLiteral("Supportet filetypes (*.jpg *.jpeg *.png *.bmp)"));
        dialog.setDefaultSuffix(QStringLiteral("jpg"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().first();
      },
      [](QWidget *owner) -> std::optional<QColor> {
        // Opens on the colour last picked in this run, black at first.
        static QColor last = Qt::black;
        const QColor picked = QColorDialog::getColor(last, owner);
        if (!picked.isValid()) return std::nullopt;
        last = picked;
        return picked;
      },
      [](QWidget *owner, const QString &message) {
        QMessageBox::critical(owner, owner ? owner->windowTitle() : QString(), message);
      },
      [](QWidget *owner, const QString &message) {
        QMessageBox box(QMessageBox::Warning, owner ? owner->windowTitle() : QString(), message,
                        QMessageBox::NoButton, owner);
        QPushButton *reload = box.addButton(QStringLiteral("&Reload"), QMessageBox::DestructiveRole);
        QPushButton *write = box.addButton(QStringLiteral("&Write anyway"), QMessageBox::AcceptRole);
        box.setEscapeButton(box.addButton(QMessageBox::Cancel));
        box.exec();
        if (box.clickedButton() == reload) return TChangedFileChoice::Reload;
        return box.clickedButton() == write ? TChangedFileChoice::WriteAnyway : TChangedFileChoice::Cancel;
      },
  };
  return dialogs;
}
