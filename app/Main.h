#pragma once
// The hidden main object: answers the single-instance query, and once the event
// loop runs, starts the mode the command line asks for.

#include "app/CommandLine.h"
#include "app/InstanceLink.h"

#include <QObject>
#include <QStringList>

class TMainForm : public QObject {
  Q_OBJECT
public:
  explicit TMainForm(QStringList args);
  // False when another instance runs and stays: this one must end.
  bool FormCreate();
  int InstanceQuery();
  void StartUp();
  void Close();

private:
  bool ClaimInstance();
  // How long instances started together may take to agree on one.
  static constexpr int MaxClaimMs = 30000;
  void RunPreview(quint32 windowId);
  static quint32 HostForDialog(quint32 windowId);

  QStringList Args;
  TInstanceServer Instance;
};

// The whole program: handshake, forms, event loop. Returns the exit code.
int RunScreensaver(int argc, char **argv);
