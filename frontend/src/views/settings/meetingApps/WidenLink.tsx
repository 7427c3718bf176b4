// "Match everything under …": widens an id to the broader one that covers it.
import { widenLabel } from './rules';

export function WidenLink({ wider, onWiden }: { wider: string; onWiden(): void }) {
  return (
    <button type="button" className="text-accent-ink underline-offset-2 hover:underline" onClick={onWiden}>
      {widenLabel(wider)}
    </button>
  );
}

/**
 * Pieces of a hint line, joined by " · " where more than one is present; a
 * row's last refusal stands in their place.
 */
export function HintLine({ parts, refusal }: { parts: readonly React.ReactNode[]; refusal?: string | null }) {
  if (refusal)
    return (
      <span role="alert" className="text-rec-ink">
        {refusal}
      </span>
    );
  const shown = parts.filter((p) => p !== null && p !== undefined && p !== false && p !== '');
  return shown.map((p, i) => (
    <span key={i}>
      {i > 0 && ' · '}
      {p}
    </span>
  ));
}
