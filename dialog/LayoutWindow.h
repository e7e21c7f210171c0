#pragma once
// The "Layout" window of the configuration dialog: the dashboard to place
// widgets on, with snapping, aligning and undo. It edits the dialog's widgets
// directly; closing it keeps the edits, and the dialog's "&Ok" or
// "&Abbrechen" decides what the file gets.

#include <QUndoStack>
#include <QWidget>

class QCheckBox;
class QSpinBox;
class QToolButton;
class TLayoutView;

class TLayoutWindow : public QWidget {
  Q_OBJECT
public:
  explicit TLayoutWindow(QWidget *parent);

  QCheckBox *ChkSnap = nullptr;
  QSpinBox *EdtGrid = nullptr;
  TLayoutView *View = nullptr;
  QUndoStack Undo;

private:
  QToolButton *AlignButton(const QString &caption, int how);
  void SnapChanged();
};
