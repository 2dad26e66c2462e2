-- Tables of the booking check job on PostgreSQL, with the keys and the indexes
-- its cursors walk. Load with: psql -v ON_ERROR_STOP=1 -f sql/postgres/schema.sql
--
-- Dates and times are timestamp(0) without time zone, texts varchar of the
-- widths the job keeps to, MelFnr smallint, other integers integer, floating
-- point double precision. The job needs nothing else in the database: no
-- function, type or extension of its own.

CREATE TABLE Qvl560Mel (
  KeyBnr integer NOT NULL,
  KeyLfn integer NOT NULL,
  ObjTyp varchar(3),
  KeyPnr varchar(8),
  KeyApl varchar(10),
  KeyApk varchar(12),
  KeyApp varchar(5),
  Sts00E varchar(1),
  Sts00R varchar(1),
  Sts00A varchar(1),
  Sts00U varchar(1),
  Sts00S varchar(1),
  Sts006 varchar(1),
  Sts007 varchar(1),
  Sts008 varchar(1),
  Sts009 varchar(1),
  Sts010 varchar(1),
  Sts011 varchar(1),
  Sts012 varchar(1),
  Sts013 varchar(1),
  Sts014 varchar(1),
  Sts015 varchar(1),
  Sts016 varchar(1),
  KeyDat timestamp(0) without time zone,
  KeyUhr timestamp(0) without time zone,
  KeySek varchar(2),
  KeyUbg varchar(5),
  KeyAug varchar(4),
  MelMsk varchar(3),
  MelFcd varchar(3),
  MelAwn varchar(8),
  MelTrm varchar(2),
  MelOff varchar(1),
  MelFnr smallint,
  MelGum double precision,
  MelFam double precision,
  MelMam double precision,
  MelNam double precision,
  MelMee varchar(3),
  MelZt1 double precision,
  MelZt2 double precision,
  MelZt3 double precision,
  MelAec varchar(1),
  MelTrc varchar(1),
  MelKsb varchar(8),
  MelKdt timestamp(0) without time zone,
  MelKfc varchar(3),
  MelKgm double precision,
  MelKfm double precision,
  MelKmm double precision,
  MelKnm double precision,
  KeyTnr varchar(20),
  MelDat timestamp(0) without time zone,
  MelErf varchar(8),
  PRIMARY KEY (KeyBnr, KeyLfn)
);

CREATE TABLE Qvl554Err (
  ErrBer varchar(3),
  ErrFun varchar(3),
  ErrEdt timestamp(0) without time zone,
  ErrPnr varchar(8),
  ErrApk varchar(12),
  ErrApp varchar(5),
  ErrApl varchar(10),
  ErrBnr integer,
  ErrFnr integer,
  ErrPgm varchar(10),
  ErrObj varchar(3),
  ErrErf varchar(8),
  ErrDat timestamp(0) without time zone
);

CREATE TABLE Qvl563Mrk (
  MrkKng varchar(3) NOT NULL,
  MrkApl varchar(10) NOT NULL,
  MrkApk varchar(12) NOT NULL,
  MrkApp varchar(5) NOT NULL,
  MrkPnr varchar(8) NOT NULL,
  MrkBnr integer NOT NULL,
  MrkMdt timestamp(0) without time zone,
  MrkObj varchar(3),
  MrkEsb varchar(8),
  MrkDat timestamp(0) without time zone,
  PRIMARY KEY (MrkKng, MrkApl, MrkApk, MrkApp, MrkPnr, MrkBnr)
);

CREATE TABLE Qvl591Nzp (
  NzpAkz integer NOT NULL,
  NzpGvn timestamp(0) without time zone NOT NULL,
  NzpGbi timestamp(0) without time zone NOT NULL,
  NzpAak integer,
  NzpAwt integer,
  NzpKjh integer,
  NzpKmn integer,
  NzpKwo integer,
  NzpKtg integer,
  NzpAan integer,
  NzpVfh integer,
  NzpNfh integer,
  NzpMrk integer,
  NzpAus varchar(8),
  NzpAdt timestamp(0) without time zone,
  PRIMARY KEY (NzpAkz, NzpGvn, NzpGbi)
);

-- Walk and read-back cursors: one scope's bookings by date.
CREATE INDEX Qvl560Mel_Scope ON Qvl560Mel (ObjTyp, KeyApl, KeyApk, KeyApp, KeyPnr, KeyDat);
-- Workplace walks and the listings by workplace.
CREATE INDEX Qvl560Mel_Apl ON Qvl560Mel (ObjTyp, KeyApl, KeyDat);
-- Listings by order head and position, by person, and of all workplaces.
CREATE INDEX Qvl560Mel_Apk ON Qvl560Mel (ObjTyp, KeyApk, KeyApp, KeyDat);
CREATE INDEX Qvl560Mel_Pnr ON Qvl560Mel (ObjTyp, KeyPnr, KeyDat);
CREATE INDEX Qvl560Mel_Dat ON Qvl560Mel (ObjTyp, KeyDat);

-- Deletes of a scope's error rows, and the count by function code.
CREATE INDEX Qvl554Err_Scope ON Qvl554Err (ErrApl, ErrObj, ErrBer, ErrFun);
CREATE INDEX Qvl554Err_Fun ON Qvl554Err (ErrFun);

-- The marker cursor: markers of one kind in scope and time order.
CREATE INDEX Qvl563Mrk_Kng ON Qvl563Mrk (MrkKng, MrkApl, MrkApk, MrkApp, MrkMdt);
