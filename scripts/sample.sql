-- The rows of a small sample of the inventory application's database: the
-- type tree, boxes and components. Run on the empty application database
-- that make_sample_schema makes (its tables, indexes and version record).
PRAGMA journal_mode = DELETE;
BEGIN;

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
 (2, '{5B0C1E2A-0004-4C55-9F00-000000000008}', 0, 8, 'BackupStatus', 0, NULL, 0, '2024-03-05 10:00:00');

COMMIT;
