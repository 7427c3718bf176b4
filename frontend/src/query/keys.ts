// The query keys of the window's cache. A key's first element names its data
// domain; invalidation matches by prefix, so a domain's one-element key covers
// every key that begins with it.
//
//   useQuery({ queryKey: queryKeys.transcript(meetingId), ... });
import type { QueryKey } from '@tanstack/react-query';

export type Id = string;

/** The domains that `db:invalidated` names. */
export const DB_DOMAINS = [
  'meetings',
  'imports',
  'upcoming',
  'speakers',
  'speakerGroups',
  'tags',
  'meetingChrome',
  'transcript',
  'participants',
  'actionPoints',
  'chapters',
  'summary',
  'dictations',
  'activity',
  'insights',
  'hotkeys',
  'callApps',
  'rowMaybes',
  'unclaimedLines',
  'liveAgenda',
] as const;
export type DbDomain = (typeof DB_DOMAINS)[number];

export const queryKeys = {
  meetings: ['meetings'] as const,
  imports: ['imports'] as const,
  upcoming: ['upcoming'] as const,
  speakers: ['speakers'] as const,
  speakersList: (query = '') => ['speakers', 'list', query] as const,
  reviewConfirm: ['speakers', 'review', 'confirm'] as const,
  reviewIdentify: ['speakers', 'review', 'identify'] as const,
  meetingVoices: (meetingId: Id) => ['speakers', 'review', 'meeting', meetingId] as const,
  speakerEmails: (speakerId: Id) => ['speakers', 'emails', speakerId] as const,
  speakerGroups: ['speakerGroups'] as const,
  tags: ['tags'] as const,
  meetingTags: (meetingId: Id) => ['tags', 'meeting', meetingId] as const,
  tagsUsage: ['tags', 'usage'] as const,
  participants: (meetingId?: Id) =>
    (meetingId === undefined ? ['participants'] : ['participants', meetingId]) as QueryKey,
  meetingChrome: (meetingId: Id) => ['meetingChrome', meetingId] as const,
  seriesHistoryRoot: ['meetings', 'seriesHistory'] as const,
  seriesHistory: (meetingId: Id, seriesId: Id) =>
    ['meetings', 'seriesHistory', meetingId, seriesId] as const,
  linkCandidates: (meetingId: Id) => ['upcoming', 'linkCandidates', meetingId] as const,
  paletteRecents: ['meetings', 'palette', 'recents'] as const,
  paletteSearchRoot: ['meetings', 'palette', 'search'] as const,
  paletteSearch: (query: string) => ['meetings', 'palette', 'search', query.trim()] as const,
  transcript: (meetingId: Id) => ['transcript', meetingId] as const,
  transcriptCloseness: (meetingId: Id) => ['transcript', meetingId, 'closeness'] as const,
  actionPoints: (meetingId: Id) => ['actionPoints', meetingId] as const,
  chapters: (meetingId: Id) => ['chapters', meetingId] as const,
  summary: (meetingId: Id) => ['summary', meetingId] as const,
  dictations: ['dictations'] as const,
  activity: (kind?: string) => (kind === undefined ? ['activity'] : ['activity', kind]) as QueryKey,
  insights: ['insights'] as const,
  insightsRange: (range: unknown) => ['insights', range] as const,
  insightsMeetings: (range: unknown, selection: unknown) =>
    ['insights', range, 'meetings', JSON.stringify(selection)] as const,
  meetingInsights: (meetingId: Id) => ['insights', 'meeting', meetingId] as const,
  hotkeys: ['hotkeys'] as const,
  callApps: ['callApps'] as const,
  rowMaybes: ['rowMaybes'] as const,
  unclaimedLinesRoot: ['unclaimedLines'] as const,
  unclaimedLines: (meetingId: Id) => ['unclaimedLines', meetingId] as const,
  liveAgenda: (meetingId: Id) => ['liveAgenda', meetingId] as const,
  deviceCapabilities: ['deviceCapabilities'] as const,
  syncStatus: ['syncStatus'] as const,
  syncAvailable: ['syncAvailable'] as const,
  calendarConnections: ['calendarConnections'] as const,
};
