// The set-up guides: one row per kind of client, opening its page of the
// product's documentation.
import { ChevronRight, Plug } from 'lucide-react';
import { externalLink, openExternal } from '../../../components/shared';
import { SettingsSection } from '../../../components/settings';
import { ProviderMark } from '../../../components/llm/ProviderMark';

const GUIDES = [
  { page: 'claude', name: 'Claude', clients: "Claude's web app, Claude Desktop and Claude Code", mark: 'claudeCli' },
  { page: 'chatgpt', name: 'ChatGPT and Codex', clients: 'ChatGPT on the web and desktop, and Codex', mark: 'openAi' },
  { page: 'other-apps', name: 'Another app', clients: 'LM Studio, Gemini, Cursor or any app that supports MCP', mark: null },
] as const;

/** The guide's page under the documentation address; empty (a link that does nothing) while that is not configured. */
export function guideAddress(page: string): string {
  const docs = externalLink('docs');
  return docs === '' ? '' : `${docs.replace(/\/+$/, '')}/mcp/${page}`;
}

export function SetupGuides() {
  return (
    <SettingsSection testId="mcp-guides">
      {GUIDES.map((g) => (
        <button
          key={g.page}
          type="button"
          aria-label={`Set-up guide for ${g.name}`}
          className="flex w-full items-center gap-3 border-t border-line px-4 py-3 text-left first:border-t-0 hover:bg-hover"
          onClick={() => openExternal(guideAddress(g.page))}
        >
          {g.mark ? (
            <ProviderMark provider={g.mark} size={32} />
          ) : (
            <span className="inline-flex size-8 shrink-0 items-center justify-center rounded-[22%] border border-line bg-sunken text-ink-2">
              <Plug size={16} aria-hidden />
            </span>
          )}
          <span className="min-w-0 flex-1">
            <span className="block text-sm text-ink">{g.name}</span>
            <span className="block text-xs text-ink-3">{g.clients}</span>
          </span>
          <ChevronRight size={14} aria-hidden className="text-ink-3" />
        </button>
      ))}
    </SettingsSection>
  );
}
