// The dictation window's root. A stand-in until its view is built: it shows
// only that this page routed here.
import { usePage } from './PageContext';

export function DictationWindow() {
  const { page } = usePage();
  return (
    <div className="window-placeholder" data-testid="window-dictation" data-slot={page.slot ?? undefined}>
      {page.window}
    </div>
  );
}
