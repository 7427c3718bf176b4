// The onboarding view of the main window. A stand-in until the onboarding is
// built: the entry facts, in the onboarding mode.
import { EntryFacts } from './EntryFacts';
import { usePage } from './PageContext';

export function OnboardingView() {
  const { channel } = usePage();
  if (!channel) return <p data-testid="boot-mode">Onboarding</p>;
  return <EntryFacts channel={channel} boot={{ mode: 'onboarding', payload: null }} />;
}
