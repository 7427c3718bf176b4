// What the speaker matcher's questions say.
import type { Candidate } from '../state/candidatesStore';
import type { LockProposal } from '../state/lockProposalsStore';
import { displayName, firstWord } from '../wording';

export function lockHeadline(proposal: LockProposal, userId: string | null, fromFile: boolean): string {
  const lock = (channel: string) => proposal.locks.find((l) => l.channel === channel);
  const first = (channel: string) => firstWord(lock(channel)?.label) ?? 'this voice';
  switch (proposal.kind) {
    case 'oneOnOne':
      return 'Just the two of you here?';
    case 'soloSystem':
      return fromFile ? `Just ${first('system')} in the recording?` : `Just ${first('system')} on system audio?`;
    case 'soloMic':
      return lock('mic')?.speakerId === userId && userId !== null ? 'Just you on the mic?' : `Just ${first('mic')} on the mic?`;
  }
}

export interface SuggestionWords {
  headline: string;
  acceptTooltip: string;
  acceptName: string;
  dismissTooltip: string;
  dismissName: string;
}

export function suggestionWords(c: Candidate, userId: string | null): SuggestionWords {
  const name = displayName(c.speakerLabel);
  const first = firstWord(c.speakerLabel) ?? name;
  const dismissName = `Dismiss ${name}`;
  if (c.kind === 'inferred') {
    const isUser = userId !== null && c.speakerId === userId;
    return {
      headline: isUser ? 'Did you say this?' : `Did ${first} say this?`,
      acceptTooltip: isUser ? 'Yes, that was me' : `Yes, that was ${first}`,
      acceptName: `Confirm ${name} as the speaker`,
      dismissTooltip: isUser ? 'No, not me' : 'No, not them',
      dismissName,
    };
  }
  return {
    headline: `Is ${name} here?`,
    acceptTooltip: `Yes, add ${name}`,
    acceptName: `Add ${name} to this call`,
    dismissTooltip: 'No, not here',
    dismissName,
  };
}

export function unclaimedText(count: number, name: string | null): string {
  const lines = count === 1 ? "1 line doesn't" : `${count} lines don't`;
  return `${lines} match anyone else here. Are they ${name?.trim() || 'this speaker'}'s?`;
}
