/* An ODBC driver for the tests that connects to nothing and names its
   database "Nonesuch DB": the engine must refuse a database it does not know
   at connect. Only the calls the driver manager makes on the way there and
   back are here. */
#include <sql.h>
#include <sqlext.h>
#include <string.h>

/* Only the addresses matter: they serve as distinct, non-null handles, and nothing is stored
   behind them. */
static int env_handle, dbc_handle;

/* Reports the full length even when the text is cut, so a caller can see that its buffer was too
   small. With size 8, "Nonesuch DB" is stored as "Nonesuc" and a terminator, while *len is 11.
   Either pointer may be null. */
static SQLRETURN put_text(const char* s, SQLPOINTER out, SQLSMALLINT size, SQLSMALLINT* len) {
  SQLSMALLINT n = (SQLSMALLINT)strlen(s);
  if (len) *len = n;
  if (out && size > 0) {
    SQLSMALLINT k = n < size ? n : (SQLSMALLINT)(size - 1);
    memcpy(out, s, (size_t)k);
    ((char*)out)[k] = '\0';
  }
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE in, SQLHANDLE* out) {
  (void)in;
  if (type == SQL_HANDLE_ENV) *out = &env_handle;
  else if (type == SQL_HANDLE_DBC) *out = &dbc_handle;
  else return SQL_ERROR;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE h) {
  (void)type;
  (void)h;
  /* The handles are static variables, so there is nothing to release. */
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV h, SQLINTEGER attr, SQLPOINTER v, SQLINTEGER len) {
  (void)h; (void)attr; (void)v; (void)len;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC h, SQLINTEGER attr, SQLPOINTER v, SQLINTEGER len) {
  (void)h; (void)attr; (void)v; (void)len;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLConnect(SQLHDBC h, SQLCHAR* dsn, SQLSMALLINT n1, SQLCHAR* user, SQLSMALLINT n2,
                             SQLCHAR* pass, SQLSMALLINT n3) {
  (void)h; (void)dsn; (void)n1; (void)user; (void)n2; (void)pass; (void)n3;
  /* Accepts any data source, user and password, so that a refusal can only come from what
     SQLGetInfo reports afterwards. */
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC h) {
  (void)h;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC h, SQLUSMALLINT type, SQLPOINTER out, SQLSMALLINT size, SQLSMALLINT* len) {
  (void)h;
  switch (type) {
    /* The answer the test turns on: a database name the engine does not know. */
    case SQL_DBMS_NAME: return put_text("Nonesuch DB", out, size, len);
    case SQL_DBMS_VER: return put_text("01.00.0000", out, size, len);
    case SQL_DRIVER_ODBC_VER: return put_text("03.00", out, size, len);
    case SQL_DRIVER_NAME: return put_text("seqchk-other-db.so", out, size, len);
    default: break;
  }
  /* Other questions are answered with a four-byte zero, written only if the buffer has room for
     it. */
  if (out && size >= (SQLSMALLINT)sizeof(SQLUINTEGER)) memset(out, 0, sizeof(SQLUINTEGER));
  if (len) *len = sizeof(SQLUINTEGER);
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec, SQLCHAR* state, SQLINTEGER* native,
                                SQLCHAR* msg, SQLSMALLINT size, SQLSMALLINT* len) {
  (void)type; (void)h; (void)rec; (void)state; (void)native; (void)msg; (void)size; (void)len;
  /* Tells callers that loop over the diagnostic records that there are none. */
  return SQL_NO_DATA;
}
