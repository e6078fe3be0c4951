-- A small sample of the inventory application's database: the type tree,
-- boxes, components with their variants and stock, and the version record.
PRAGMA journal_mode = DELETE;
BEGIN;

CREATE TABLE IF NOT EXISTS tree_typ (
ID INTEGER NOT NULL PRIMARY KEY,
IDGUID VARCHAR(38),
IDGUIDT DOUBLE,
ID_ID INTEGER,
Foto_ID INTEGER,
Bezeichnung VARCHAR(100) NOT NULL,
BarFormat VARCHAR(40),
Bemerkung TEXT,
VLibrary VARCHAR(70),
VInfo VARCHAR(255),
VBezKurz VARCHAR(70),
VTecData VARCHAR(100),
Geloescht INTEGER,
AendDatum DATETIME
);
CREATE INDEX IF NOT EXISTS tree_typ_ID_ID ON tree_typ (ID_ID);
CREATE UNIQUE INDEX IF NOT EXISTS tree_typ_ID_ID_Bezeichnung ON tree_typ (ID_ID, Bezeichnung);

CREATE TABLE IF NOT EXISTS kiste (
ID INTEGER NOT NULL PRIMARY KEY,
ID_ID INTEGER,
IDGUID VARCHAR(38),
IDGUIDT DOUBLE,
Foto_ID INTEGER,
Bezeichnung VARCHAR(100) NOT NULL,
Nummer INTEGER,
Status INTEGER,
StatusP INTEGER,
PosX INTEGER,
PosY INTEGER,
Lagerort VARCHAR(100),
Groesse VARCHAR(100),
MaxBauteile INTEGER,
Bemerkung TEXT,
Handbuch VARCHAR(250),
Info VARCHAR(255),
Barcode VARCHAR(30),
Typ VARCHAR(200),
TecData JSON,
ParEtikett VARCHAR(150),
Geloescht INTEGER,
AendDatum DATETIME
);
CREATE UNIQUE INDEX IF NOT EXISTS kiste_Bezeichnung ON kiste (Bezeichnung);

CREATE TABLE IF NOT EXISTS bauteil (
ID INTEGER NOT NULL PRIMARY KEY,
IDGUID VARCHAR(38),
IDGUIDT DOUBLE,
tree_typ_ID INTEGER NOT NULL,
Foto_ID INTEGER,
Bezeichnung VARCHAR(100) NOT NULL,
Beschreibung TEXT,
Handbuch VARCHAR(250),
Library VARCHAR(70),
LibraryRef VARCHAR(70),
Kennz INTEGER,
Info VARCHAR(255),
Geloescht INTEGER,
AendDatum DATETIME
);
CREATE UNIQUE INDEX IF NOT EXISTS bauteil_Bezeichnung ON bauteil (Bezeichnung);
CREATE INDEX IF NOT EXISTS bauteil_tree_typ_ID ON bauteil (tree_typ_ID);

CREATE TABLE IF NOT EXISTS param (
ID INTEGER NOT NULL PRIMARY KEY,
IDGUID VARCHAR(38),
IDGUIDT DOUBLE,
ParNr INTEGER ,
ParName VARCHAR(40),
Land VARCHAR(5),
ValInt INTEGER,
ValFloat DOUBLE,
ValText VARCHAR(250),
ValMemo TEXT,
Bemerkung TEXT,
Geloescht INTEGER,
AendDatum DATETIME
);
CREATE INDEX IF NOT EXISTS param_ParNr ON param (ParNr);

INSERT INTO tree_typ (ID, IDGUID, IDGUIDT, ID_ID, Bezeichnung, Bemerkung, Geloescht, AendDatum) VALUES
 (1, '{5B0C1E2A-0001-4C55-9F00-000000000001}', 45352.5, NULL, 'Bauteile', NULL, 0, '2024-03-05 10:00:00'),
 (2, '{5B0C1E2A-0001-4C55-9F00-000000000002}', 45352.5, 1, 'Widerstände', 'Kohle und Metallfilm', 0, '2024-03-05 10:00:00'),
 (3, '{5B0C1E2A-0001-4C55-9F00-000000000003}', 45352.5, 1, 'Kondensatoren', NULL, 0, '2024-03-05 10:00:00'),
 (4, '{5B0C1E2A-0001-4C55-9F00-000000000004}', 45352.5, 1, 'ICs', 'Logik und Mikrocontroller', 0, '2024-03-05 10:00:00');

INSERT INTO kiste (ID, IDGUID, IDGUIDT, Bezeichnung, Nummer, Status, PosX, PosY, Lagerort, Groesse, MaxBauteile, Geloescht, AendDatum) VALUES
 (1, '{5B0C1E2A-0002-4C55-9F00-000000000001}', 45352.5, 'Regal A / Fach 1', 1, 0, 1, 1, 'Werkstatt', 'klein', 50, 0, '2024-03-05 10:05:00'),
 (2, '{5B0C1E2A-0002-4C55-9F00-000000000002}', 45352.5, 'Regal A / Fach 2', 2, 0, 2, 1, 'Werkstatt', 'klein', 50, 0, '2024-03-05 10:05:00'),
 (3, '{5B0C1E2A-0002-4C55-9F00-000000000003}', 45352.5, 'Schublade 7', 7, 0, 1, 3, 'Büro', 'groß', 200, 0, '2024-03-05 10:05:00');

INSERT INTO bauteil (ID, IDGUID, IDGUIDT, tree_typ_ID, Bezeichnung, Beschreibung, Kennz, Geloescht, AendDatum) VALUES
 (1, '{5B0C1E2A-0003-4C55-9F00-000000000001}', 45352.5, 2, '10k 0805', 'Widerstand 10 kΩ, 1 %, 0805', 0, 0, '2024-03-05 10:10:00'),
 (2, '{5B0C1E2A-0003-4C55-9F00-000000000002}', 45352.5, 2, '4k7 0603', 'Widerstand 4,7 kΩ, 1 %, 0603', 0, 0, '2024-03-05 10:10:00'),
 (3, '{5B0C1E2A-0003-4C55-9F00-000000000003}', 45352.5, 3, '100n X7R 0603', 'Keramikkondensator 100 nF, 50 V', 0, 0, '2024-03-05 10:10:00'),
 (4, '{5B0C1E2A-0003-4C55-9F00-000000000004}', 45352.5, 4, 'ATmega328P-AU', 'Mikrocontroller, TQFP-32', 0, 0, '2024-03-05 10:10:00'),
 (5, '{5B0C1E2A-0003-4C55-9F00-000000000005}', 45352.5, 4, '74HC595', 'Schieberegister 8 Bit', 0, 0, '2024-03-05 10:10:00');

INSERT INTO param (ID, IDGUID, IDGUIDT, ParNr, ParName, ValInt, ValText, Geloescht, AendDatum) VALUES
 (1, '{5B0C1E2A-0004-4C55-9F00-000000000001}', 45356.4166666667, 1, 'Version', 0, 'V4.3.26100', 0, '2024-03-05 10:00:00'),
 (2, '{5B0C1E2A-0004-4C55-9F00-000000000008}', 0, 8, 'BackupStatus', 0, NULL, 0, '2024-03-05 10:00:00');

COMMIT;
