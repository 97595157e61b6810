// edge_retarget.cpp: the retargeting write (edge_retarget.h).
#include "postproc/resolution/edge_retarget.h"

namespace holvek {

Status retarget_edge(sql::Statement& update, int64_t id, std::string_view target, const EdgeConfidence& confidence,
                     const JsonValue& extra) {
  // The caller runs one prepared statement for many edges, and SQLite refuses new bindings on a
  // stepped statement until it is reset.
  update.reset();
  HV_TRY(update.bind_text(1, target));
  HV_TRY(update.bind_text(2, edge_target_name(target)));
  HV_TRY(update.bind_double(3, confidence.confidence));
  HV_TRY(update.bind_text(4, tier_name(confidence.tier)));
  HV_TRY(update.bind_text(5, extra_json_text(extra)));
  // Places 1 to 6 follow the order of the placeholders in kRetargetEdge.
  HV_TRY(update.bind_int(6, id));
  return update.run();
}

}  // namespace holvek
