-- Tables of the booking check job on SQLite, with the keys and the indexes
-- its cursors walk. Load with: sqlite3 FILE < sql/sqlite/schema.sql
--
-- Dates and times are TEXT in SQLite's own form 'YYYY-MM-DD HH:MM:SS', texts
-- TEXT (the comment gives the width the job keeps to), integers INTEGER,
-- floating point REAL. Index expressions use only SQLite's built-in
-- deterministic date functions, so the sqlite3 shell and every other program
-- can write these tables without anything the job registers.

PRAGMA journal_mode = WAL;

CREATE TABLE Qvl560Mel (
  KeyBnr INTEGER NOT NULL,
  KeyLfn INTEGER NOT NULL,
  ObjTyp TEXT,  -- 3
  KeyPnr TEXT,  -- 8
  KeyApl TEXT,  -- 10
  KeyApk TEXT,  -- 12
  KeyApp TEXT,  -- 5
  Sts00E TEXT,  -- 1
  Sts00R TEXT,  -- 1
  Sts00A TEXT,  -- 1
  Sts00U TEXT,  -- 1
  Sts00S TEXT,  -- 1
  Sts006 TEXT,  -- 1
  Sts007 TEXT,  -- 1
  Sts008 TEXT,  -- 1
  Sts009 TEXT,  -- 1
  Sts010 TEXT,  -- 1
  Sts011 TEXT,  -- 1
  Sts012 TEXT,  -- 1
  Sts013 TEXT,  -- 1
  Sts014 TEXT,  -- 1
  Sts015 TEXT,  -- 1
  Sts016 TEXT,  -- 1
  KeyDat TEXT,  -- 'YYYY-MM-DD HH:MM:SS'
  KeyUhr TEXT,  -- 'YYYY-MM-DD HH:MM:SS'
  KeySek TEXT,  -- 2
  KeyUbg TEXT,  -- 5
  KeyAug TEXT,  -- 4
  MelMsk TEXT,  -- 3
  MelFcd TEXT,  -- 3
  MelAwn TEXT,  -- 8
  MelTrm TEXT,  -- 2
  MelOff TEXT,  -- 1
  MelFnr INTEGER,
  MelGum REAL,
  MelFam REAL,
  MelMam REAL,
  MelNam REAL,
  MelMee TEXT,  -- 3
  MelZt1 REAL,
  MelZt2 REAL,
  MelZt3 REAL,
  MelAec TEXT,  -- 1
  MelTrc TEXT,  -- 1
  MelKsb TEXT,  -- 8
  MelKdt TEXT,  -- 'YYYY-MM-DD HH:MM:SS'
  MelKfc TEXT,  -- 3
  MelKgm REAL,
  MelKfm REAL,
  MelKmm REAL,
  MelKnm REAL,
  KeyTnr TEXT,  -- 20
  MelDat TEXT,  -- 'YYYY-MM-DD HH:MM:SS'
  MelErf TEXT,  -- 8
  PRIMARY KEY (KeyBnr, KeyLfn)
);

CREATE TABLE Qvl554Err (
  ErrBer TEXT,  -- 3
  ErrFun TEXT,  -- 3
  ErrEdt TEXT,  -- 'YYYY-MM-DD HH:MM:SS'
  ErrPnr TEXT,  -- 8
  ErrApk TEXT,  -- 12
  ErrApp TEXT,  -- 5
  ErrApl TEXT,  -- 10
  ErrBnr INTEGER,
  ErrFnr INTEGER,
  ErrPgm TEXT,  -- 10
  ErrObj TEXT,  -- 3
  ErrErf TEXT,  -- 8
  ErrDat TEXT  -- 'YYYY-MM-DD HH:MM:SS'
);

CREATE TABLE Qvl563Mrk (
  MrkKng TEXT NOT NULL,  -- 3
  MrkApl TEXT NOT NULL,  -- 10
  MrkApk TEXT NOT NULL,  -- 12
  MrkApp TEXT NOT NULL,  -- 5
  MrkPnr TEXT NOT NULL,  -- 8
  MrkBnr INTEGER NOT NULL,
  MrkMdt TEXT,  -- 'YYYY-MM-DD HH:MM:SS'
  MrkObj TEXT,  -- 3
  MrkEsb TEXT,  -- 8
  MrkDat TEXT,  -- 'YYYY-MM-DD HH:MM:SS'
  PRIMARY KEY (MrkKng, MrkApl, MrkApk, MrkApp, MrkPnr, MrkBnr)
);

CREATE TABLE Qvl591Nzp (
  NzpAkz INTEGER NOT NULL,
  NzpGvn TEXT NOT NULL,  -- 'YYYY-MM-DD HH:MM:SS'
  NzpGbi TEXT NOT NULL,  -- 'YYYY-MM-DD HH:MM:SS'
  NzpAak INTEGER,
  NzpAwt INTEGER,
  NzpKjh INTEGER,
  NzpKmn INTEGER,
  NzpKwo INTEGER,
  NzpKtg INTEGER,
  NzpAan INTEGER,
  NzpVfh INTEGER,
  NzpNfh INTEGER,
  NzpMrk INTEGER,
  NzpAus TEXT,  -- 8
  NzpAdt TEXT,  -- 'YYYY-MM-DD HH:MM:SS'
  PRIMARY KEY (NzpAkz, NzpGvn, NzpGbi)
);

-- Walk and read-back cursors: one scope's bookings by date, time, KeySek and
-- the booking's key, the order they ask for.
CREATE INDEX Qvl560Mel_Scope ON Qvl560Mel (ObjTyp, KeyApl, KeyApk, KeyApp, KeyPnr,
  strftime('%Y%m%d', KeyDat), strftime('%H%M%S', KeyUhr), KeySek, KeyBnr, KeyLfn);
-- Order position walks and read-backs: they name no person, so with the
-- index above alone the walk of one position searched its whole workplace.
CREATE INDEX Qvl560Mel_Pos ON Qvl560Mel (ObjTyp, KeyApl, KeyApk, KeyApp,
  strftime('%Y%m%d', KeyDat), strftime('%H%M%S', KeyUhr), KeySek, KeyBnr, KeyLfn);
-- Workplace walks and the listings by workplace.
CREATE INDEX Qvl560Mel_Apl ON Qvl560Mel (ObjTyp, KeyApl,
  strftime('%Y%m%d', KeyDat), strftime('%H%M%S', KeyUhr), KeySek, KeyBnr, KeyLfn);
-- Listings by order head and position, by person, and of all workplaces.
CREATE INDEX Qvl560Mel_Apk ON Qvl560Mel (ObjTyp, KeyApk, KeyApp, strftime('%Y%m%d', KeyDat));
CREATE INDEX Qvl560Mel_Pnr ON Qvl560Mel (ObjTyp, KeyPnr, strftime('%Y%m%d', KeyDat));
CREATE INDEX Qvl560Mel_Dat ON Qvl560Mel (ObjTyp, strftime('%Y%m%d', KeyDat));

-- Deletes of a scope's error rows, and the count by function code.
CREATE INDEX Qvl554Err_Scope ON Qvl554Err (ErrApl, ErrObj, ErrBer, ErrFun);
CREATE INDEX Qvl554Err_Fun ON Qvl554Err (ErrFun);

-- The marker cursor: markers of one kind in scope and time order.
CREATE INDEX Qvl563Mrk_Kng ON Qvl563Mrk (MrkKng, MrkApl, MrkApk, MrkApp, MrkMdt);
