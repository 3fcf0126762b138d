#include "launch/launch_plan.h"

#include <system_error>

#include "core/atomic_file.h"
#include "core/errors.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "launch/discovery.h"

namespace qv {
namespace fs = std::filesystem;
namespace {

void require_project_file(const fs::path& game_root) {
  const fs::path uproject = game_root / (std::string(PRODUCT_NAME) + ".uproject");
  std::error_code error;
  if (fs::is_regular_file(uproject, error)) return;
  throw Failure("Game install is incomplete — missing " + path_to_utf8(uproject.filename()) +
                " next to Binaries/Content:\n" + path_to_utf8(uproject) +
                "\n\nClick Download / Update game (need build 0.3.3-ue or newer), then try Host / Solo again.");
}

}  // namespace

LaunchPlan prepare_launch(const fs::path& client, const LoginState& login, const SessionForm& form,
                          const Json& client_args_extra, bool host_session) {
  LaunchPlan plan;
  plan.client = resolve_path(client);
  plan.cwd = resolve_launch_cwd(plan.client);
  plan.game_root = packaged_game_root(plan.client);
  plan.unreal = is_unreal_client(plan.client);
  plan.host_session = host_session;
  if (plan.unreal) require_project_file(plan.game_root);

  const std::string text = session_text(session_object(login, form, host_session));
  const fs::path client_folder = plan.client.parent_path();
  plan.session_file = client_folder / SESSION_FILE_NAME;
  write_file_atomically(plan.session_file, text, FileAccess::owner_only);
  // A packaged build may look for the session in its root rather than beside the binary.
  if (resolve_path(plan.game_root) != resolve_path(client_folder)) {
    try {
      write_file_atomically(plan.game_root / SESSION_FILE_NAME, text, FileAccess::owner_only);
    } catch (const Failure&) {
      // The copy beside the client is the one the game is told about; the start goes on.
    }
  }

  plan.command_line = game_command_line(
      plan.client, plan.unreal, session_switches(plan.session_file, login, form, host_session, client_args_extra));
  plan.shell_start = takes_shell_start(plan.client);
  return plan;
}

}  // namespace qv
