// The history before the first dictation: what dictation does and how to
// start one, with the hotkey when one is set.
//   <EmptyHistory hotkey="Ctrl+Shift+Space" />
import { Mic } from 'lucide-react';
import { Button, KeyCap } from '../../components/shared/Buttons';
import { useNavigationStore } from '../../stores/navigationStore';

export function EmptyHistory({ hotkey }: { hotkey: string | null }) {
  const navigateSettings = useNavigationStore((s) => s.navigateSettings);
  return (
    <div data-testid="dictations-empty" className="mx-auto flex max-w-md flex-col items-center gap-3 py-16 text-center">
      <Mic aria-hidden className="size-6 text-ink-3" />
      <h2 className="font-serif text-lg font-medium text-ink">Dictate anywhere</h2>
      <p className="text-sm text-ink-2">
        Press your hotkey in any app and speak. vorma transcribes what you say, optionally cleans it up with a local LLM, then
        pastes it into the app you're using or copies it to your clipboard.
      </p>
      {hotkey !== null ? (
        <p data-testid="dictations-hotkey" className="flex items-center gap-1.5 text-sm text-ink-2">
          Press <KeyCap>{hotkey}</KeyCap> in any app to dictate
        </p>
      ) : (
        <Button onClick={() => navigateSettings('Dictation')}>Configure dictation</Button>
      )}
    </div>
  );
}
