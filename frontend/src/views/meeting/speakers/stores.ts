// The page's stores of the user's own speaker, the suggested people and the
// lock proposals, started once at boot.
import type { Backend } from '../../../stores/backend';

export function initUserSpeakerStore(_b: Backend): void {}
export function initCandidatesStore(_b: Backend): void {}
export function initLockProposalsStore(_b: Backend): void {}
