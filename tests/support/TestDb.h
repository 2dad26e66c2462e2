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

// testEngines() and the ODBC engine on each of them: "odbc_sqlite" (the SQLite
// ODBC driver on a file) and "odbc_postgres" (psqlODBC on the test server),
// when the driver manager is configured for the tests (environment
// SEQCHK_TEST_ODBC, set with ODBCSYSINI and ODBCINI by
// scripts/odbc-test-config.sh). For the SQL runtime's suite and the
// end-to-end runs.
std::vector<std::string> testEnginesWithOdbc();

// Adds a data source with the lines of its section (Driver=..., ...) to the
// test process's odbc.ini and returns its alias "odbc:DSN".
std::string testOdbcDsn(const std::string& lines);

// Whether an engine of testEnginesWithOdbc() reaches its database through ODBC.
bool testIsOdbc(const std::string& engine);

// What a test must know of an engine where the engines differ, as yes/no
// facts, so that a test says which difference it depends on.
struct TestEngineFacts {
  bool keepsTypes;         // a column refuses a value of another type or a text
                           // longer than its width (PostgreSQL)
  bool hasServer;          // a server whose sessions a test can look at (PostgreSQL)
  bool hasIntegrityCheck;  // the database file can be checked for soundness (SQLite)
  bool hasDeferredConstraints;  // a unique constraint or a constraint trigger can wait
                                // for the commit to refuse a row (PostgreSQL)
};
TestEngineFacts testEngineFacts(const std::string& engine);

// Creates a fresh, empty database with the job's schema (sql/<engine>/schema.sql)
// on the engine and returns its network alias, as a configuration file's NET8
// would hold it: "sqlite:/abs/path.db", a "postgresql://..." URI, or for the
// ODBC engines "odbc:DSN", a data source the test process adds to an
// odbc.ini of its own (ODBCINI) for that database.
std::string testDbCreate(const std::string& engine);

// Ends any runtime session and connects the runtime to alias with
// "user/password@alias" as the job would (user/password may be empty for SQLite
// and for URIs that carry the login). Returns the connect status.
int32_t testDbConnect(const std::string& alias);

// The login a connect to alias needs ("" or "user/password"): an ODBC data
// source of the test server takes the server's login as SQLConnect's
// arguments; every other alias carries what it needs.
std::string testDbLogin(const std::string& alias);

// Runs statements in the job's dialect on a separate connection of the test
// (not the runtime session), committed at once. Literals are fine here:
// "insert into Qvl563Mrk (...) values ('PRF', ..., TO_DATE('20240115083000','yyyymmddHH24MISS'), ...)".
// Fails the current test on error.
void testExec(const std::string& alias, const std::string& sql);

// Runs a query in the job's dialect on a separate connection and returns its
// rows, every value as text (NULL as "<NULL>", numbers in their shortest form,
// dates as the engine gives them unless the query formats them with TO_CHAR).
std::vector<std::vector<std::string>> testQuery(const std::string& alias, const std::string& sql);

// Ends every other session on the server database of alias (PostgreSQL; the
// runtime's among them) from the test's own connection and waits until they
// are gone. Unlike testExec and testQuery it does not wait for the session's
// writes sent without waiting first, so it can cut one off while it runs;
// with oneAsleep it first waits (up to 10 s) until one of them sleeps in
// pg_sleep, so that the end lands at a known point of that session's work.
void testEndOtherSessions(const std::string& alias, bool oneAsleep = false);
