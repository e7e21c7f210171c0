#pragma once
// The widget base class, the one ordered widget list and the settings record
// that holds it. Kinds derive from TWidget; the compositor only reads a widget's
// position, Surface, IsStatic and Changed.

#include "store/TarnRepository.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPaintDevice>
#include <QRect>
#include <QString>
#include <QTime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TWidget : public TTarnRepository {
  Q_OBJECT
  Q_PROPERTY(QString Name MEMBER Name)
  Q_PROPERTY(int Left MEMBER Left)
  Q_PROPERTY(int Top MEMBER Top)
  Q_PROPERTY(int Width MEMBER Width)
  Q_PROPERTY(int Height MEMBER Height)

public:
  TWidget(const QString &typeName, const QString &host, int port);
  ~TWidget() override;

  // Pull: read the widget's variables and render. Push: a variable has a new
  // value. The base has neither; a kind that matches no type throws here.
  virtual void Refresh();
  virtual void VariableChanged(int varId, const QString &value);

  // The value of a server variable as text, or an error text beginning "### ".
  QString ReadVariable(quint16 varId) const;
  // After each rendering: the surface is counted against SurfaceBudget.
  void MarkChanged();
  // How much of the screen a surface placed at this widget's corner can
  // cover, in screen pixels from that corner (nothing where the corner lies
  // beyond the screen's right or bottom edge); invalid without a screen.
  // What a surface holds past it is never seen.
  QSize ScreenRoom() const;

  QByteArray ServerHost; // 8-bit text, as the server library takes it
  int ServerPort = 0;
  QString TypeName;

  QString Name = QStringLiteral("Widget");
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;

  bool Changed = false;
  bool IsStatic = false;
  int ScreenWidth = 0; // the size the layout is drawn for, in its own pixels
  int ScreenHeight = 0;
  double Scale = 1; // screen pixels per layout pixel: surfaces are made at the screen's resolution
  const QPaintDevice *MeasureDC = nullptr; // borrowed from the screen's back buffer

  // Premultiplied ARGB; a null image means the widget has not rendered.
  QImage Surface;

  // Lines of its settings section the program does not read (comments, keys
  // of the user's own), byte for byte; saved back with the widget.
  QList<QByteArray> KeptLines;

private:
  qint64 CountedPixels = 0; // what SurfaceBudget holds of this widget
};

// What the surfaces of all widgets may hold together, counted at every
// rendering: values change, and a text's picture grows with its value up to
// the screen, so a bound checked only at load would not hold. A surface that
// would pass it is let go (the widget shows nothing until it renders within
// the bound again), and Report says so once, until the next load resets it.
// MaxPixels 0: no bound.
struct TSurfaceBudget {
  qint64 MaxPixels = 0;
  qint64 HeldPixels = 0;
  std::function<void(const TWidget &left)> Report;
  bool Reported = false;
};
extern TSurfaceBudget SurfaceBudget;

// A new transparent surface for a box of `size` layout pixels, made at `scale`
// screen pixels each (rounded up): painters on it scale by `scale` and draw in
// layout units, so text and edges are drawn at the screen's resolution. Null
// when the box is empty or too large. A valid `room` (TWidget::ScreenRoom)
// cuts the surface's right and bottom to what the screen can show: drawing
// past them is clipped, and a layout far larger than the screen costs no
// more than the screen.
QImage NewSurface(QSize size, double scale, QSize room = QSize());
// The pixels of a box of `size` layout pixels at `scale` (rounded up).
QSize SurfacePixels(QSize size, double scale);
// A turned picture's corner sits at the widget's corner too: past `room` it
// is never seen, so only the part within it is kept.
QImage CutToRoom(const QImage &surface, QSize room);

// Runs one piece of a widget's work. An error it raises is reported on standard
// error and goes no further: one widget that fails must neither keep the others
// from their turn nor escape into the event loop.
void RunGuarded(const TWidget &w, const std::function<void()> &work);

// A picture built into the program, by name (case does not matter), as
// premultiplied ARGB with its alpha. Throws std::runtime_error for an unknown name.
QImage LoadResourceImage(const QString &name);

// The ordered widgets; owns them. Order is file order, drawing order and
// notification order.
class TWidgetList {
public:
  int Count() const { return static_cast<int>(Items.size()); }
  TWidget *Item(int i) const; // throws std::out_of_range("Argument out of range")
  int Add(std::unique_ptr<TWidget> w);
  void Insert(int i, std::unique_ptr<TWidget> w);
  void Delete(int i);
  void Move(int i, int j); // exchanges the two positions
  void Clear();            // destroys every widget, in list order

  auto begin() const { return Items.begin(); }
  auto end() const { return Items.end(); }

private:
  void Check(int i, int count) const;
  std::vector<std::unique_ptr<TWidget>> Items;
};

// Where a layout drawn for a design size lands on a screen: scaled uniformly
// to fit and centred. Without a design size, pixel for pixel from the top left.
struct TLayoutFit {
  double Scale = 1;
  QPoint Offset; // where the design's top-left corner lands
  QSize Design;  // the size the layout is drawn for; the screen's own without a design size
  bool Scaled() const { return Scale != 1 || !Offset.isNull(); }
  QRect Fitted() const; // the design's place on the screen
  // Where a box of the layout lands: its corners each rounded to a screen pixel.
  QRect Place(const QRect &box) const;
};
TLayoutFit FitLayout(QSize screen, QSize design);

// Places far beyond any screen are all as good as one at this distance; kept
// there, sums and rectangles of places cannot overflow an int.
inline constexpr int MaxPlace = 1 << 29;
int ClampPlace(qint64 v);

// A design size as the settings file writes it, "1920x1080"; anything else
// (and a side below 100 or beyond 16384) is no design size. Below 100 layout
// pixels a side is no layout a dashboard fits in, but an aspect ratio
// ("16x9") typed where a size belongs, which would have every picture drawn
// at many times the screen's size.
inline constexpr int MinDesignSide = 100, MaxDesignSide = 16384;
QSize ParseDesignSize(const QString &text);
QString DesignSizeText(QSize size);

// A time of day as the settings file writes it, "HH:MM" (one or two digits
// for the hour); anything else is no time (an invalid QTime).
QTime ParseClockTime(const QString &text);
QString ClockTimeText(QTime time);

// The night's brightness and the pixel shift as the settings file writes
// them: a whole number in range, or nothing (std::nullopt).
inline constexpr int MaxPixelShift = 100;
std::optional<int> ParsePercent(const QString &text);
std::optional<int> ParsePixelShift(const QString &text);
// A variable id as the settings file writes one: 1 to 65535; anything else
// (0, empty, a word) is none.
std::optional<int> ParseVarId(const QString &text);

struct TSettings {
  QByteArray Server = "127.0.0.1";
  int Port = 3773;
  QString BGImage;
  QSize DesignSize; // empty: the layout's pixels are the screen's
  int PixelShift = 0;        // how far the frame wanders from its place, in pixels; 0: it stays
  QTime NightFrom, NightTo;  // both valid and different: the night hours, by the local clock
  int NightBrightness = 30;  // percent, during the night hours; 0 turns the display off
  int ScreenVar = 0;         // the variable that turns the screen off and on; 0: none
  int BrightnessVar = 0;     // the variable that sets the brightness, 0 to 100; 0: none
  TWidgetList WidgetList;
};

extern TSettings Settings;
// The layout's size where the settings name no design size, when that is not
// the frame's size: where the display server scales windows by an output's
// scale, the frame has that many times the output's logical pixels each way,
// and a layout of the logical size is drawn at the frame's resolution.
// Empty: the layout's pixels are the frame's.
extern QSize ScreenLayoutSize;
// The design size frames are drawn for: the settings' own, else the above.
QSize LayoutDesignSize();
// How the loaded layout fits the screen it was loaded for.
extern TLayoutFit Layout;
inline TWidgetList &WidgetList = Settings.WidgetList;
