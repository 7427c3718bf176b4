// The welcome page's cards: what each offers, when it is shown and what a
// click opens.
//   welcomeCards({ dictation: true, calendar: false }).map((c) => c.title)

export type WelcomeCardId = 'dictation' | 'calendar' | 'import' | 'mcp';

export interface WelcomeCard {
  id: WelcomeCardId;
  title: string;
  description: string;
  /** The settings tab a click opens; null for the import card, which picks files. */
  settingsTab: string | null;
}

const CARDS: readonly (WelcomeCard & { needs: 'dictation' | 'calendar' | null })[] = [
  {
    id: 'dictation',
    title: 'Dictation',
    description: 'Type with your voice, in real time, into any app.',
    settingsTab: 'Dictation',
    needs: 'dictation',
  },
  {
    id: 'calendar',
    title: 'Calendar sync',
    description: 'Get reminders, titles and attendees for every meeting.',
    settingsTab: 'Calendar',
    needs: 'calendar',
  },
  {
    id: 'import',
    title: 'Import recordings',
    description: 'Transcribe any audio or video file on your computer.',
    settingsTab: null,
    needs: null,
  },
  {
    id: 'mcp',
    title: 'Bring your own AI',
    description: 'Ask Claude, Codex or any other MCP app about your meetings.',
    settingsTab: 'MCP',
    needs: null,
  },
];

export interface WelcomeFeatures {
  dictation: boolean;
  calendar: boolean;
}

/** The cards in page order, leaving out those whose feature is not available. */
export function welcomeCards(features: WelcomeFeatures): WelcomeCard[] {
  return CARDS.filter((c) => c.needs === null || features[c.needs]).map(({ needs: _needs, ...card }) => card);
}
