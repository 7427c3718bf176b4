// One language-model profile: collapsed to its mark, name and availability;
// expanded to its name, its provider's fields and removal.
//   <ProfileRow profile={p} open={open} onToggle={…} availability={rules} />
import { ChevronRight } from 'lucide-react';
import type { ProviderAvailability } from '../../../components/llm/availability';
import { ProviderMark } from '../../../components/llm/ProviderMark';
import { providerInfo, providerLabel, runsOnLine } from '../../../components/llm/providers';
import { AutosaveText } from '../../../components/settings';
import { Button, cn } from '../../../components/shared';
import { usePage } from '../../../windows/PageContext';
import { toastFailure } from '../failures';
import { collapsedProviderLabel, isMissingProfileError, profileTitle, type LlmProfile } from './profiles';
import { Field, ProviderConfig, type ProfileChange } from './ProviderConfig';
import { ProviderActionButton, ProviderStatusText } from './ProviderStatus';

const updateFailed = toastFailure("Couldn't update LLM");

export interface ProfileRowProps {
  profile: LlmProfile;
  open: boolean;
  onToggle(): void;
  availability: ProviderAvailability;
}

export function ProfileRow({ profile, open, onToggle, availability }: ProfileRowProps) {
  const { bridge } = usePage();
  const grey = collapsedProviderLabel(profile);

  const change: ProfileChange = (partial) => {
    bridge?.settings.updateLlmProfile(profile.id, partial).catch((error: unknown) => {
      if (isMissingProfileError(error)) console.warn('[ProfileRow] profile gone before its update:', error);
      else updateFailed(error);
    });
  };
  const remove = () => {
    bridge?.settings.deleteLlmProfile(profile.id).catch(toastFailure("Couldn't remove LLM"));
  };

  return (
    <div className="border-t border-line first:border-t-0" data-testid="llm-profile" data-profile-id={profile.id}>
      <div className="flex items-center gap-3 px-4 py-3">
        <button
          type="button"
          aria-expanded={open}
          aria-label={`${profileTitle(profile)} settings`}
          className="flex min-w-0 flex-1 items-center gap-3 text-left"
          onClick={onToggle}
        >
          <ChevronRight size={14} aria-hidden className={cn('shrink-0 text-ink-3 transition-transform', open && 'rotate-90')} />
          <ProviderMark provider={profile.provider} size={22} />
          <span className="min-w-0">
            <span className="block text-sm text-ink">
              {profileTitle(profile)}
              {grey && <span className="ml-2 text-ink-3">{grey}</span>}
            </span>
            <ProviderStatusText provider={profile.provider} availability={availability} />
          </span>
        </button>
        <ProviderActionButton provider={profile.provider} availability={availability} />
      </div>
      {open && (
        <div className="space-y-4 border-t border-line bg-bg/40 px-4 py-4" data-testid="llm-profile-editor">
          <div className="flex items-start gap-3">
            <ProviderMark provider={profile.provider} size={44} />
            <div className="min-w-0">
              <div className="text-sm font-medium text-ink">{providerLabel(profile.provider)}</div>
              {providerInfo(profile.provider) && <div className="text-xs text-ink-2">{providerInfo(profile.provider)!.configurationLine}</div>}
              {runsOnLine(profile.provider) && <div className="text-xs text-ink-3">{runsOnLine(profile.provider)}</div>}
            </div>
          </div>
          <Field label="Name">
            {/* A name typed just before the row closes is still saved. */}
            <AutosaveText value={profile.name} commit={(name) => change({ name: name ?? '' })} commitOnUnmount aria-label="Name" />
          </Field>
          <ProviderConfig profile={profile} change={change} />
          <Button size="sm" kind="dangerOutline" onClick={remove}>
            Remove this LLM
          </Button>
        </div>
      )}
    </div>
  );
}
