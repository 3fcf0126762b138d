// An invite link, opened with the launcher or pasted into the server field: its host and key are
// put to the player, and only a yes makes them the server address and the key the host must sign
// with. Nothing of a link refused or declined stays anywhere: the field gets back what it held.

#include <QLineEdit>

#include "app/form_values.h"
#include "app/key_change.h"
#include "core/text.h"
#include "sign/invite_link.h"
#include "ui/launcher_app.h"
#include "ui/qt_text.h"

namespace qv {

bool LauncherApp::take_invite_link(const std::string& text) {
  // The question's box takes the focus from the field, whose leaving would ask again.
  if (taking_link_) return false;
  taking_link_ = true;
  const auto link = parse_invite_link(trim(text));
  const bool taken = link && hooks_.ask(root.get(), invite_link_question(*link));
  taking_link_ = false;
  if (!taken) {
    form_.set_text(form_value::SERVER_ADDRESS, server_before_link_);
    if (link) {
      set_status("The invite link was not taken; nothing changed.");
    } else {
      _report_failure(std::string(INVITE_LINK_REFUSAL), FailureReport::status_line_and_dialog);
    }
    return false;
  }
  form_.set_text(form_value::SERVER_ADDRESS, link->server_address());
  // The field's own edit sets the key the flows require, as typing it does.
  adv_frame->findChild<QLineEdit*>(QStringLiteral("given_host_key"))->setText(to_qstring(link->fingerprint));
  _run_here([this] { actions_.sync_from_server_field(); }, FailureReport::status_line);
  set_status("Builds from " + link->host + " must now be signed with the key " + link->fingerprint + ".");
  return true;
}

bool LauncherApp::_take_link_in_server_field() {
  const std::string typed = form_.text(form_value::SERVER_ADDRESS);
  return !is_invite_link(typed) || take_invite_link(typed);
}

}  // namespace qv
