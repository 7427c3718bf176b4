// "Tokens and conditions": what a template can say, in two tables.
import { useState } from 'react';
import { ChevronDown, ChevronRight } from 'lucide-react';
import { CONDITION_EXAMPLE, CONTENT_TOKENS, DETAIL_TOKENS, type TokenRow } from './templateRules';

function TokenTable({ title, rows }: { title: string; rows: readonly TokenRow[] }) {
  return (
    <table className="w-full text-left text-xs">
      <caption className="mb-1 text-left font-medium text-ink-2">{title}</caption>
      <tbody>
        {rows.map((row) => (
          <tr key={row.tokens.join()} className="border-t border-line align-top">
            <td className="py-1 pr-3 font-mono text-ink">{row.tokens.join(' ')}</td>
            <td className="py-1 text-ink-3">{row.example ? <pre className="font-mono whitespace-pre-wrap">{row.example}</pre> : row.meaning}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export function TokenHelp() {
  const [open, setOpen] = useState(false);
  return (
    <div className="mt-3">
      <button type="button" aria-expanded={open} className="flex items-center gap-1 text-xs text-ink-2 hover:text-ink" onClick={() => setOpen(!open)}>
        {open ? <ChevronDown size={12} aria-hidden /> : <ChevronRight size={12} aria-hidden />}
        Tokens and conditions
      </button>
      {open && (
        <div className="mt-2 flex flex-col gap-3 text-xs text-ink-2">
          <p>
            The template renders exactly what you write. A field with no value renders empty, so wrap anything optional in a condition to have
            it disappear along with its heading. Each delimiter needs a line of its own:
          </p>
          <pre className="rounded-md bg-sunken px-2 py-1.5 font-mono">{CONDITION_EXAMPLE}</pre>
          <TokenTable title="Meeting details" rows={DETAIL_TOKENS} />
          <TokenTable title="Content" rows={CONTENT_TOKENS} />
        </div>
      )}
    </div>
  );
}
