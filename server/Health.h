// The two probes a supervisor or load balancer asks: /healthz (the process
// serves) and /readyz (its database answers too, so it should get traffic).
#pragma once

#include "server/Database.h"

namespace server {

// True when a statement that reads the database's own tables succeeds.
bool databaseAnswers(Database& db);

}  // namespace server
