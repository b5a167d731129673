// Whether a start resumes the autosave: only beside the battery save it goes
// with (autosave_record.h). The autosave's end writes its battery RAM over
// save.srm, so an autosave resumed beside any other battery save (a sync
// tool's, one copied in by hand, one a run with the autosave off or a fatal
// exit wrote) would replace that save unsaid, and two sessions later rotate
// it off the disk. Then the battery save is played instead, and the host
// says so; that session's end writes its own autosave as usual.
//
// What stands at save.srm as the start read it decides (RtlRunSaw), by its
// bytes alone, never by the files' times (a sync tool keeps the other
// machine's). The autosave is resumed as before where there is nothing to
// weigh it against: no battery RAM, nothing at save.srm (the autosave holds
// the only progress there is), or a save.srm that could not be read (which
// no end writes over, so resuming replaces nothing). An autosave of an
// earlier build records nothing: it goes with a battery save holding the
// very battery RAM it carries. One that cannot be read or is no state of
// this ROM is left to the load, which says why.
//
// What the record does not decide: it never lets a state load that the load
// refuses (another ROM's, by its tag; a damaged one), and it tells only which
// battery save the autosave goes with, never which of two saves is newer by
// their times: any battery save it does not go with is played.
#pragma once

enum AutosaveResume {
  kAutosaveResumes,           // resume it
  kAutosaveBatterySaveNewer,  // save.srm holds a battery save it does not go with: play that one
  kAutosaveEarlierBuildsElsewhere,  // an earlier build's, whose battery RAM is not save.srm's: play save.srm
};
// Run once battery RAM was read (RtlReadSram), before anything is loaded.
AutosaveResume RtlAutosaveResumes(const char *autosave_path);
