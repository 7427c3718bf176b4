// "Replacements": phrases said and what to write instead, edited as a local
// copy and written when a field is left (at once for adding and removing).
//   <ReplacementsEditor settings={settings} update={update} />
import { useEffect, useRef, useState } from 'react';
import { Plus, X } from 'lucide-react';
import { IconButton } from '../../../components/shared';
import type { Settings } from '../../../stores/settingsStore';
import { readReplacements, sameReplacements, type Replacement } from './rules';

interface Row extends Replacement {
  key: number;
}

export function ReplacementsEditor({ settings, update }: { settings: Settings; update(partial: Settings): void }) {
  const stored = readReplacements(settings);
  const nextKey = useRef(0);
  const withKeys = (list: readonly Replacement[]): Row[] => list.map((r) => ({ ...r, key: nextKey.current++ }));
  const [rows, setRows] = useState<Row[]>(() => withKeys(stored));
  const editing = useRef(false);
  const storedKey = JSON.stringify(stored);

  // The stored list is taken over only while no field of the list is being edited.
  useEffect(() => {
    if (!editing.current && !sameReplacements(rows, stored)) setRows(withKeys(stored));
  }, [storedKey]);

  const write = (list: readonly Replacement[]) => update({ dictationReplacements: list.map(({ from, to }) => ({ from, to })) });
  const edit = (key: number, patch: Partial<Replacement>) => setRows((rs) => rs.map((r) => (r.key === key ? { ...r, ...patch } : r)));
  const leave = () => {
    editing.current = false;
    if (!sameReplacements(rows, stored)) write(rows);
  };
  const add = () => {
    const next = [...rows, { from: '', to: '', key: nextKey.current++ }];
    setRows(next);
    write(next);
  };
  const remove = (key: number) => {
    const next = rows.filter((r) => r.key !== key);
    setRows(next);
    write(next);
  };
  const focus = { onFocus: () => (editing.current = true), onBlur: leave };

  return (
    <div data-testid="replacements">
      {rows.map((r) => (
        <div key={r.key} className="space-y-1.5 border-t border-line px-4 py-3 first:border-t-0" data-testid="replacement">
          <div className="flex items-center gap-2">
            <input
              type="text"
              value={r.from}
              placeholder="When I say…"
              aria-label="When I say…"
              className="h-8 min-w-0 flex-1 rounded-md border border-line bg-bg px-2 text-sm"
              onChange={(e) => edit(r.key, { from: e.target.value })}
              {...focus}
            />
            <IconButton icon={<X size={13} />} label="Remove replacement" onClick={() => remove(r.key)} />
          </div>
          <textarea
            rows={2}
            value={r.to}
            placeholder="…write this"
            aria-label="…write this"
            className="w-full rounded-md border border-line bg-bg px-2 py-1.5 text-sm"
            onChange={(e) => edit(r.key, { to: e.target.value })}
            {...focus}
          />
        </div>
      ))}
      <div className="border-t border-line px-4 py-2.5 first:border-t-0">
        <button type="button" className="inline-flex items-center gap-2 text-sm text-ink-2 hover:text-ink" onClick={add}>
          <Plus size={14} aria-hidden />
          Add replacement
        </button>
      </div>
    </div>
  );
}
