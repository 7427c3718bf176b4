// The Help tab's "Get help" rows. Web addresses are the product's
// configuration (`externalLink`); an unset one opens nothing.
import type { ExternalLinkName } from '../../../components/shared';

/** Where the product answers e-mail; shown in the row and copied by it. */
export const SUPPORT_EMAIL = 'support@vorma.app';

export type HelpLinkAction = { kind: 'open'; link: ExternalLinkName } | { kind: 'feedback' } | { kind: 'copyEmail' };

export interface HelpLink {
  id: string;
  label: string;
  description: string;
  action: HelpLinkAction;
}

export const HELP_LINKS: readonly HelpLink[] = [
  {
    id: 'help',
    label: 'Visit our help page',
    description: 'System requirements, getting started, and common questions.',
    action: { kind: 'open', link: 'help' },
  },
  {
    id: 'community',
    label: 'Join us on Discord',
    description: 'The team is active throughout the day, so this is the fastest way to get help.',
    action: { kind: 'open', link: 'community' },
  },
  {
    id: 'feedback',
    label: 'Send us feedback or report a bug',
    description: 'Bug reports, feature requests, or anything else. We read everything.',
    action: { kind: 'feedback' },
  },
  {
    id: 'email',
    label: `Email us at ${SUPPORT_EMAIL}`,
    description: "For anything that doesn't fit a feedback form.",
    action: { kind: 'copyEmail' },
  },
  {
    id: 'call',
    label: 'Book a 15-minute call',
    description: "Stuck on something? We'll jump on a call and figure it out together.",
    action: { kind: 'open', link: 'helpCall' },
  },
];
