#pragma once
// A picture file stretched to a box of Width x Height. The path comes from a
// server variable or from a fixed setting; a path that names no file shows a
// grey placeholder reading "File not found...".

#include "widgets/Widgets.h"

class TWgtImage : public TWidget {
  Q_OBJECT
  Q_PROPERTY(int PathVar MEMBER PathVar)
  Q_PROPERTY(bool ReadFromVariable MEMBER ReadFromVariable)
  Q_PROPERTY(bool ReadStaticPath MEMBER ReadStaticPath)
  Q_PROPERTY(QString StaticPath MEMBER StaticPath)

public:
  static constexpr QRgb PlaceholderColour = 0xA0303030;
  static inline const QString PlaceholderText = QStringLiteral("File not found...");

  TWgtImage(const QString &host, int port);

  void Refresh() override;
  void VariableChanged(int varId, const QString &value) override;
  void Render();

  int PathVar = 0;
  bool ReadFromVariable = true;
  bool ReadStaticPath = false; // kept for the settings dialog only
  QString StaticPath;

  QString ImagePath;
};

// The picture at path, decoded straight to box size where the format allows it
// (a large photo never exists in memory at full size) and turned upright by its
// orientation tag. Null when the file cannot be decoded.
QImage DecodePictureForBox(const QString &path, QSize box);
