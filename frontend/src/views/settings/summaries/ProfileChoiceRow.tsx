// One radio row per language-model profile, with its mark, its label and the
// provider's availability: disabled, explained and repairable as the shared
// rules say.
//   <ProfileChoiceRow profile={p} group="summary-profile" checked={…} onChoose={…} availability={rules} />
import type { ProviderAvailability } from '../../../components/llm/availability';
import { ProviderMark } from '../../../components/llm/ProviderMark';
import { cn } from '../../../components/shared';
import { profileTitle, type LlmProfile } from '../llms/profiles';
import { ProviderActionButton, ProviderStatusText } from '../llms/ProviderStatus';
import { profileSuffix } from './profileChoice';

export interface ProfileChoiceRowProps {
  profile: LlmProfile;
  /** The radio group's name. */
  group: string;
  checked: boolean;
  onChoose(): void;
  availability: ProviderAvailability;
  className?: string;
}

export function ProfileChoiceRow({ profile, group, checked, onChoose, availability, className }: ProfileChoiceRowProps) {
  const disabled = availability.disabledForChoosing(profile.provider, checked);
  const suffix = profileSuffix(profile);
  return (
    <div
      className={cn('flex items-center gap-3 border-t border-line px-4 py-2.5 first:border-t-0', className)}
      data-testid="profile-choice"
      data-profile-id={profile.id}
    >
      <label className={cn('flex min-w-0 flex-1 items-center gap-3', disabled ? 'cursor-not-allowed opacity-60' : 'cursor-pointer')}>
        <input type="radio" name={group} checked={checked} disabled={disabled} onChange={onChoose} />
        <ProviderMark provider={profile.provider} size={22} />
        <span className="min-w-0">
          <span className="block text-sm text-ink">
            {profileTitle(profile)}
            {suffix && <span className="ml-1.5 text-ink-3">{suffix}</span>}
          </span>
          <ProviderStatusText provider={profile.provider} availability={availability} />
        </span>
      </label>
      <ProviderActionButton provider={profile.provider} availability={availability} />
    </div>
  );
}
