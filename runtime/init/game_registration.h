// Making a game's hook record current. It stands with console construction
// because registering also sets up what the record switches on: the
// coverage capture's default, the rollback bound and the MSU-1.
#pragma once

struct RtlGameInfo;

// Makes info current (null allowed) and returns the MSU-1's start-up result.
int RtlRegisterGame(const RtlGameInfo *info);
