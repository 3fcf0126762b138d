#pragma once

#include <QString>

#include "app/reporter.h"

class QWidget;

namespace qv {

// What the window leaves to its surroundings: how a dialog is shown, how the player picks a file,
// what runs before the start-up's work on Game, and the exit status of a process whose task
// outlives the window. The defaults are the desktop's; tests derive their own.
class WindowHooks {
 public:
  virtual ~WindowHooks() = default;

  // UI thread: shows a dialog on `window` and returns when it is closed. The default is the
  // window's themed message box.
  virtual void show_dialog(QWidget* window, DialogKind kind, const QString& title, const QString& text);
  // UI thread: puts `question` to the player on `window` and returns true only when the player chose
  // its yes. The default is the window's themed question box, whose default choice is no.
  virtual bool ask(QWidget* window, const Question& question);
  // UI thread: asks for a file by title, initial folder and filters; empty when cancelled. The
  // default is the toolkit's file-open dialog.
  virtual QString choose_file(QWidget* window, const QString& title, const QString& folder, const QString& filters);
  // UI thread: asks where to save a file, starting from `path`; empty when cancelled. The default
  // is the toolkit's file-save dialog.
  virtual QString choose_save_file(QWidget* window, const QString& title, const QString& path, const QString& filters);
  // UI thread: asks for a folder, starting in `folder`; empty when cancelled. Links are not
  // resolved, so that Game beside the launcher can be chosen as itself. The default is the
  // toolkit's folder dialog.
  virtual QString choose_folder(QWidget* window, const QString& title, const QString& folder);
  // The start-up's thread, before its work on Game. Tests hold the work here to see what the window
  // does meanwhile; the default does nothing.
  virtual void before_disk_work() {}
  // The exit status when a task does not stop after the window closed: 0, as for any close of the
  // window. Tests give another, so that ending there never counts as passing.
  virtual int lingering_task_exit_status() const { return 0; }
};

// The desktop's hooks, for a window made without any.
WindowHooks& desktop_hooks();

}  // namespace qv
