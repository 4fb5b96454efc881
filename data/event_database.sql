-- The event database "Quorvane.dat": image sequences, their images and the alerts that point at
-- them. The program never creates these tables; the build makes the shipped template from this
-- file and start-up copies the template into the data folder.
--
-- Numbers are INTEGER (the security log compares counts as numbers); time stamps are TEXT in the
-- fixed form "2009-03-05 14:07:09.250", so comparing texts compares times. No NOT NULL, CHECK,
-- UNIQUE or foreign-key constraints: the writers leave columns NULL until later updates.
-- The security log joins [sequences] with [alerts] and names most columns unqualified, so apart
-- from [id], [trigger] and [enabled] (always qualified there) no name appears in both tables.

-- Every copy of the program runs on this machine, so readers need not wait for a writer.
PRAGMA journal_mode = WAL;

CREATE TABLE [sequences] (
  [id]         INTEGER PRIMARY KEY,  -- the row id; declared so that VACUUM never renumbers it
  [type]       INTEGER,              -- 1 the image set of an alert, 2 a recorder run
  [start]      TEXT,                 -- first image
  [trigger]    TEXT,                 -- trigger image (alert sets only)
  [finish]     TEXT,                 -- last image
  [count]      INTEGER,              -- number of images
  [filepath]   TEXT,                 -- folder of the image files
  [fileprefix] TEXT,                 -- file-name prefix (the camera's name)
  [fileext]    TEXT,                 -- "jpg" or "bmp", without the dot
  [enabled]    INTEGER               -- 0 once the user deleted it
);

CREATE TABLE [images] (
  [index]     INTEGER,  -- position in the sequence, from 1
  [sequence]  INTEGER,  -- [sequences] row id
  [type]      INTEGER,  -- the sequence's type
  [timestamp] TEXT      -- capture time
);

CREATE TABLE [alerts] (
  [id]       INTEGER PRIMARY KEY,  -- the row id; declared so that VACUUM never renumbers it
  [sequence] INTEGER,              -- [sequences] row id of the alert's image set
  [trigger]  INTEGER,              -- position of the trigger image in the set, from 0
  [source]   INTEGER,
  [enabled]  INTEGER,              -- 0 once the user deleted it
  [notify]   INTEGER,              -- 1 archive, 2 upload, 4 programs, 8 e-mail, 16 SMS, 32 outputs
  [row]      INTEGER,              -- grid cell of the motion, from 1
  [col]      INTEGER,
  [numrows]  INTEGER,              -- grid size at the time
  [numcols]  INTEGER,
  [width]    INTEGER,              -- image size in pixels
  [height]   INTEGER
);

-- The next [index] and the image at a position; the images before and after a time; an alert set's alerts.
CREATE INDEX [images_by_index] ON [images] ([sequence], [index]);
CREATE INDEX [images_by_time] ON [images] ([sequence], [timestamp]);
CREATE INDEX [alerts_by_sequence] ON [alerts] ([sequence]);
-- The security log's camera list and camera filter: its join reads these two indexes instead of
-- the rows of both tables. Start-up adds them to a database made before they were.
CREATE INDEX [sequences_by_camera] ON [sequences] ([fileprefix], [type], [enabled]);
CREATE INDEX [alerts_by_sequence_enabled] ON [alerts] ([sequence], [enabled]);
