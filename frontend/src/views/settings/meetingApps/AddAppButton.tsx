// "Add an app…": picks a program file; a new program opens the new-app form
// in place of the button, a known or ignored one says so.
import { useState } from 'react';
import { Plus } from 'lucide-react';
import { Button } from '../../../components/shared';
import { usePage } from '../../../windows/PageContext';
import { NewAppForm } from './NewAppForm';
import type { useCallApps } from './useCallApps';

type Picked = { kind: 'new'; id: string; name: string } | { kind: 'known' | 'ignored'; name: string } | { kind: 'unreadable' };

function readPick(v: unknown): Picked | null {
  if (!v || typeof v !== 'object') return null;
  const r = v as Record<string, unknown>;
  const name = typeof r.name === 'string' ? r.name : '';
  if (r.kind === 'new' && typeof r.id === 'string') return { kind: 'new', id: r.id, name: name || r.id };
  if (r.kind === 'known' || r.kind === 'ignored') return { kind: r.kind, name };
  if (r.kind === 'unreadable') return { kind: 'unreadable' };
  return null;
}

/** What a pick that opens no form says. */
export function pickMessage(picked: Picked): string | null {
  switch (picked.kind) {
    case 'known':
      return `${picked.name} is already a meeting app.`;
    case 'ignored':
      return `${picked.name} is ignored. Stop ignoring it below to use it.`;
    case 'unreadable':
      return "vorma couldn't read that app.";
    default:
      return null;
  }
}

export function AddAppButton({ apply }: { apply: ReturnType<typeof useCallApps>['apply'] }) {
  const { bridge } = usePage();
  const [program, setProgram] = useState<{ id: string; name: string } | null>(null);
  const [message, setMessage] = useState<string | null>(null);

  const pick = async () => {
    setMessage(null);
    try {
      const picked = readPick(await bridge!.callApps.pick());
      if (!picked) return;
      if (picked.kind === 'new') setProgram({ id: picked.id, name: picked.name });
      else setMessage(pickMessage(picked));
    } catch (error) {
      console.error('[AddAppButton] pick failed:', error);
    }
  };

  return (
    <div className="border-t border-line px-4 py-2.5 first:border-t-0">
      {program ? (
        <NewAppForm program={program} apply={apply} onCancel={() => setProgram(null)} onAdded={() => setProgram(null)} />
      ) : (
        <>
          <Button size="sm" kind="ghost" onClick={() => void pick()}>
            <Plus size={14} aria-hidden />
            Add an app…
          </Button>
          {message && <p className="mt-1 text-xs text-ink-3">{message}</p>}
        </>
      )}
    </div>
  );
}
