#include "ui/window_hooks.h"

#include <QFileDialog>

#include "ui/message_box.h"

namespace qv {

void WindowHooks::show_dialog(QWidget* window, DialogKind kind, const QString& title, const QString& text) {
  show_message_box(window, kind, title, text);
}

bool WindowHooks::ask(QWidget* window, const Question& question) { return ask_question(window, question); }

QString WindowHooks::choose_file(QWidget* window, const QString& title, const QString& folder, const QString& filters) {
  return QFileDialog::getOpenFileName(window, title, folder, filters);
}

QString WindowHooks::choose_save_file(QWidget* window, const QString& title, const QString& path,
                                      const QString& filters) {
  return QFileDialog::getSaveFileName(window, title, path, filters);
}

QString WindowHooks::choose_folder(QWidget* window, const QString& title, const QString& folder) {
  return QFileDialog::getExistingDirectory(window, title, folder,
                                           QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

WindowHooks& desktop_hooks() {
  static WindowHooks hooks;
  return hooks;
}

}  // namespace qv
