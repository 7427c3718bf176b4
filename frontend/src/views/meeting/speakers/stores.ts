// The page's stores of the user's own speaker, the suggested people and the
// lock proposals, started once at boot.
export { initUserSpeakerStore, useUserSpeakerStore, type UserSpeaker } from './state/userSpeakerStore';
export { initCandidatesStore, useCandidatesStore, NO_CANDIDATES, type Candidate } from './state/candidatesStore';
export { initLockProposalsStore, useLockProposalsStore, type LockProposal } from './state/lockProposalsStore';
