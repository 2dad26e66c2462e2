// Database fixtures shared by the database tests: the engines to run on, fresh
// databases with the job's schema, and plain statements for setting up rows
// and looking at the result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Engines the database tests run on: always "sqlite"; "postgres" too when the
// test server is configured (environment SEQCHK_TEST_PG, a libpq URI of a
// superuser-capable login). With CI=true and no server, that is a failure.
std::vector<std::string> testEngines();

// What a test must know of an engine where the engines differ, as yes/no
// facts, so that a test says which difference it depends on.
struct TestEngineFacts {
  bool keepsTypes;         // a column refuses a value of another type or a text
                           // longer than its width (PostgreSQL)
  bool hasServer;          // a server whose sessions a test can look at (PostgreSQL)
  bool hasIntegrityCheck;  // the database file can be checked for soundness (SQLite)
};
TestEngineFacts testEngineFacts(const std::string& engine);

// Creates a fresh, empty database with the job's schema (sql/<engine>/schema.sql)
// on the engine and returns its network alias, as a configuration file's NET8
// would hold it: "sqlite:/abs/path.db" or a "postgresql://..." URI.
std::string testDbCreate(const std::string& engine);

// Ends any runtime session and connects the runtime to alias with
// "user/password@alias" as the job would (user/password may be empty for SQLite
// and for URIs that carry the login). Returns the connect status.
int32_t testDbConnect(const std::string& alias);

// Runs statements in the job's dialect on a separate connection of the test
// (not the runtime session), committed at once. Literals are fine here:
// "insert into Qvl563Mrk (...) values ('PRF', ..., TO_DATE('20240115083000','yyyymmddHH24MISS'), ...)".
// Fails the current test on error.
void testExec(const std::string& alias, const std::string& sql);

// Runs a query in the job's dialect on a separate connection and returns its
// rows, every value as text (NULL as "<NULL>", numbers in their shortest form,
// dates as the engine gives them unless the query formats them with TO_CHAR).
std::vector<std::vector<std::string>> testQuery(const std::string& alias, const std::string& sql);
