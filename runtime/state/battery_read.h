// Reading the battery save as a session begins: battery RAM from save.srm
// (or from its backup, a short save's or an older build's), with what the
// run found there noted for every later judgement of the battery save
// (save_files.h), and an older build's battery save, named after the game,
// migrated once to save.srm. Above the slot numbering, since the migration
// makes the saves folder as every save does (RtlEnsureSaveDir).
#pragma once

// Once battery RAM has its standard file nothing happens; otherwise an older
// build's "saves/<name>.srm" becomes "saves/save.srm" in one publish (the
// legacy file stays), said on standard error. Only under the save root
// "saves".
void RtlMigrateLegacySram(const char *name);
// The older name whose file was replaced while the start read it for the
// migration (the save migrated is the one read; the file there now is kept
// as it is), said before play as the other saves replaced meanwhile are;
// "" when none was.
const char *RtlOlderSramReplaced(void);
// Loads battery RAM from its file (after the migration above) and notes
// what the run found there (rtl_sram_found): a missing file leaves battery
// RAM as it is; a short one plays its whole backup, else an older build's
// longer save, else what it holds; one that cannot be read is kept, and its
// whole backup played; another user's link in a shared folder, or a link
// into a folder that is not there, is not read, and battery RAM starts
// empty.
void RtlReadSram(void);
