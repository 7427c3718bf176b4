// The product's external addresses (help page, community invitation, booking
// page, documentation, roadmap, social pages) are build-time settings: the
// `VITE_LINK_*` values of frontend/.env, which the environment of
// `npm run build` may override. Every page hands them to the links module at start.
//   configureExternalLinks(buildTimeLinks(import.meta.env));
import type { ExternalLinkName } from '../components/shared/links';

const SETTING_OF: Record<ExternalLinkName, string> = {
  help: 'VITE_LINK_HELP',
  helpCall: 'VITE_LINK_HELP_CALL',
  community: 'VITE_LINK_COMMUNITY',
  mobileApp: 'VITE_LINK_MOBILE_APP',
  docs: 'VITE_LINK_DOCS',
  roadmap: 'VITE_LINK_ROADMAP',
  social: 'VITE_LINK_SOCIAL',
  socialX: 'VITE_LINK_SOCIAL_X',
  socialBluesky: 'VITE_LINK_SOCIAL_BLUESKY',
  socialLinkedIn: 'VITE_LINK_SOCIAL_LINKEDIN',
};

/** The addresses the build's settings give; a blank or missing one is left unset. */
export function buildTimeLinks(settings: Record<string, unknown>): Partial<Record<ExternalLinkName, string>> {
  const links: Partial<Record<ExternalLinkName, string>> = {};
  for (const [name, key] of Object.entries(SETTING_OF) as [ExternalLinkName, string][]) {
    const value = settings[key];
    if (typeof value === 'string' && value.trim() !== '') links[name] = value.trim();
  }
  return links;
}
