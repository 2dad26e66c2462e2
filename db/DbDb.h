// Database session: the one connection of a run, opened with the login of the
// configuration file, and the run's final commit.
#pragma once

#include <cstdint>

// Reads the login with iniReadLogin, joins it into "user/password@alias"
// (at most 100 characters; a longer login fails without connecting) and
// connects. Returns 0 when connected, otherwise the runtime's status.
int32_t dbConnect();

// Commits whatever is open. Its status is not examined.
void dbCommit();
