/*
 * Lays out a tool bar row above the layout view and wires the two together. The snap box and the
 * grid field both lead to SnapChanged, which copies both values into the view, while the align
 * buttons call the view directly. Undo and redo come from the one undo stack that the view is
 * given by address, so what the view pushes there is what these actions step through.
 */
#include "dialog/LayoutWindow.h"

#include "dialog/LayoutView.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QSpinBox>
#include <QToolButton>

namespace {

constexpr QSize StartSize(960, 600);
constexpr int DefaultGrid = 10;

} // namespace

TLayoutWindow::TLayoutWindow(QWidget *parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("LayoutWindow"));
  setWindowTitle(QStringLiteral("Layout"));
  resize(StartSize);
  View = new TLayoutView(&Undo, this);
  ChkSnap = new QCheckBox(QStringLiteral("Snap"), this);
  EdtGrid = new QSpinBox(this);
  EdtGrid->setRange(1, 500);
  EdtGrid->setValue(DefaultGrid);
  EdtGrid->setSuffix(QStringLiteral(" px"));
  EdtGrid->setToolTip(QStringLiteral("Grid size in layout pixels"));
  connect(ChkSnap, &QCheckBox::toggled, this, &TLayoutWindow::SnapChanged);
  connect(EdtGrid, &QSpinBox::valueChanged, this, &TLayoutWindow::SnapChanged);
  // Both controls got their start values before anything was connected, so no signal has told the
  // view yet. This call gives it snapping off and a grid of 10.
  SnapChanged();

  auto *bar = new QHBoxLayout;
  bar->addWidget(ChkSnap);
  bar->addWidget(new QLabel(QStringLiteral("Grid:"), this));
  bar->addWidget(EdtGrid);
  bar->addSpacing(16);
  bar->addWidget(new QLabel(QStringLiteral("Align:"), this));
  bar->addWidget(AlignButton(QStringLiteral("Left"), int(TAlign::Left)));
  bar->addWidget(AlignButton(QStringLiteral("Centre"), int(TAlign::HCentre)));
  bar->addWidget(AlignButton(QStringLiteral("Right"), int(TAlign::Right)));
  bar->addWidget(AlignButton(QStringLiteral("Top"), int(TAlign::Top)));
  bar->addWidget(AlignButton(QStringLiteral("Middle"), int(TAlign::VCentre)));
  bar->addWidget(AlignButton(QStringLiteral("Bottom"), int(TAlign::Bottom)));
  bar->addStretch();
  // Ctrl+Z and Ctrl+Y on every platform; the platform's own redo keys too.
  QAction *undo = Undo.createUndoAction(this, QStringLiteral("Undo"));
  undo->setShortcut(QKeySequence::Undo);
  QAction *redo = Undo.createRedoAction(this, QStringLiteral("Redo"));
  // Ctrl+Y goes in first, and the check in the loop keeps it from being listed twice where the
  // platform's own redo keys include it.
  QList<QKeySequence> redoKeys{QKeySequence(Qt::CTRL | Qt::Key_Y)};
  for (const QKeySequence &keys : QKeySequence::keyBindings(QKeySequence::Redo))
    if (!redoKeys.contains(keys)) redoKeys.append(keys);
  redo->setShortcuts(redoKeys);
  for (QAction *action : {undo, redo}) {
    auto *button = new QToolButton(this);
    // The button takes its text and enabled state from the action, which follows the stack: it is
    // grey while there is nothing to undo or redo.
    button->setDefaultAction(action);
    bar->addWidget(button);
  }
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(4, 4, 4, 4);
  column->addLayout(bar);
  column->addWidget(View, 1);
  View->setFocus();
}

// The header does not declare TAlign, so the direction travels as an int and is cast back on the
// click.
QToolButton *TLayoutWindow::AlignButton(const QString &caption, int how) {
  auto *button = new QToolButton(this);
  button->setText(caption);
  button->setToolTip(QStringLiteral("Align the selected widgets: %1").arg(caption.toLower()));
  connect(button, &QToolButton::clicked, this, [this, how] { View->Align(TAlign(how)); });
  return button;
}

void TLayoutWindow::SnapChanged() {
  View->Snap.On = ChkSnap->isChecked();
  View->Snap.Grid = EdtGrid->value();
}
