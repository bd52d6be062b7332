#!/usr/bin/perl
# The browser face in Firefox: Debian's firefox-esr, headless, driven through
# its own Marionette protocol by Firefox::Marionette (libfirefox-marionette-perl;
# Debian has no geckodriver), against `veltrana demo --web` on a fresh profile.
# The same paths as the Chromium tests (web_face_test.py, photos_test.py): log
# in, presence, a live answer, Enter and Shift+Enter, a room, a photo inline,
# the dark preference, markup shown as text, a clean console, screenshots.
#
#     /usr/bin/perl firefox_test.pl --veltrana PATH --screenshots DIR
#
# Every wait is on the page's state (an element, a text), bounded, never a
# fixed sleep. The checks build on each other (one demo, Elliot counting the
# messages he answers): after the first that fails, the rest are skipped.
use strict;
use warnings;
use utf8;

use File::Path qw(make_path remove_tree);
use File::Temp qw(tempdir);
use Getopt::Long qw(GetOptions);
use POSIX qw(WNOHANG _exit);
use Test::More;
use Time::HiRes ();

use Firefox::Marionette ();
use Firefox::Marionette::Keys qw(ENTER SHIFT);

# Bounds a wait for the page; the waits end as soon as the page is there.
use constant PATIENCE => 60;

binmode Test::More->builder->$_, ':encoding(UTF-8)' for qw(output failure_output todo_output);

my ($veltrana, $screenshots);
GetOptions('veltrana=s' => \$veltrana, 'screenshots=s' => \$screenshots)
  && $veltrana && $screenshots
  or die "usage: $0 --veltrana PATH --screenshots DIR\n";

# Waits until $check returns something true and returns it. An element not
# there (yet) or gone with a redraw counts as "not yet"; any other error ends
# the wait at once.
sub wait_for {
    my ($what, $check) = @_;
    my $deadline = Time::HiRes::time() + PATIENCE;
    while (1) {
        my $result = eval { $check->() };
        if (my $error = $@) {
            my $kind = ref $error;
            die $error
              unless $kind =~ /^Firefox::Marionette::Exception::(?:NotFound|StaleElement)$/;
        }
        return $result if $result;
        die "waited in vain for $what\n" if Time::HiRes::time() > $deadline;
        Time::HiRes::sleep(0.1);
    }
}

# Waits for a child process to end, at most PATIENCE seconds; its wait
# status, or undef when it did not end.
sub reap {
    my ($pid) = @_;
    my $deadline = Time::HiRes::time() + PATIENCE;
    while (Time::HiRes::time() < $deadline) {
        my $done = waitpid($pid, WNOHANG);
        return $? if $done == $pid;
        return undef if $done < 0;
        Time::HiRes::sleep(0.05);
    }
    return undef;
}

# `veltrana demo --web` on a fresh profile in $folder: its address from its
# output, the rest of which a child process reads away so that it never waits
# on a full pipe; its standard error in the profile. $$demo is set as soon as
# the process runs, so that whatever fails next still stops it.
sub start_demo {
    my ($folder, $demo) = @_;
    my %demo = (folder => $folder, errors => "$folder/veltrana-stderr.txt");
    pipe(my $output, my $input) or die "pipe: $!";
    my $pid = fork // die "fork: $!";
    if ($pid == 0) {
        $SIG{TERM} = $SIG{INT} = 'DEFAULT';  # never back into the test's code
        close $output;
        open STDIN,  '<',  '/dev/null'     or _exit(127);
        open STDOUT, '>&', $input          or _exit(127);
        open STDERR, '>',  $demo{errors}   or _exit(127);
        exec {$veltrana} $veltrana, 'demo', '--web', '--port', '0', '--profile', $folder
          or _exit(127);
    }
    close $input;
    $demo{pid} = $pid;
    $$demo = \%demo;
    while (my $line = <$output>) {
        # The address, and where the page's own files come from.
        if ($line =~ m{(http://127\.0\.0\.1:\d+/)#token=\S+}) {
            @demo{qw(address origin)} = ($&, $1);
            last;
        }
    }
    my $drainer = fork // die "fork: $!";
    if ($drainer == 0) {
        $SIG{TERM} = $SIG{INT} = 'DEFAULT';
        1 while sysread($output, my $ignored, 65536);
        _exit(0);
    }
    close $output;
    $demo{drainer} = $drainer;
    die "veltrana printed no address; see $demo{errors}\n" unless $demo{address};
}

# SIGTERM, as Ctrl-C would end it; its exit status (-1 when it had to be killed).
sub stop_demo {
    my ($demo) = @_;
    kill 'TERM', $demo->{pid};
    my $status = reap($demo->{pid});
    if (!defined $status) {
        kill 'KILL', $demo->{pid};
        waitpid($demo->{pid}, 0);
        $status = -1;
    }
    # It reads to the end of veltrana's output, which ends with veltrana.
    if ($demo->{drainer} && !defined reap($demo->{drainer})) {
        kill 'KILL', $demo->{drainer};
        waitpid($demo->{drainer}, 0);
    }
    return $status;
}

sub start_firefox {
    my ($folder) = @_;
    my $home = "$folder/firefox";
    make_path($home);
    # The library makes Firefox's profile in TMPDIR: inside the test's folder,
    # so that it goes with it.
    local $ENV{TMPDIR} = $home;
    # Lets the test read the browser console, which sees every script error
    # and policy violation, also those before the page had loaded.
    local $ENV{MOZ_REMOTE_ALLOW_SYSTEM_ACCESS} = 1;
    return Firefox::Marionette->new(
        visible => 0,
        binary  => '/usr/bin/firefox-esr',
        width   => 1200,
        height  => 800,
    );
}

my ($firefox, $demo);

# What the page shows, read in one script so that a redraw in between cannot
# tear it.
sub js { return $firefox->script(shift, args => [@_]) }

sub conversations {
    my ($kind) = @_;
    return js(<<'JS', $kind);
return [...document.querySelectorAll(`#${arguments[0]} li.conversation`)].map((item) => ({
  name: item.querySelector('.name').textContent,
  online: item.querySelector('.presence').classList.contains('online'),
}));
JS
}

sub presence {
    my ($kind, $name) = @_;
    my ($item) = grep { $_->{name} eq $name } @{ conversations($kind) };
    return $item ? ($item->{online} ? 'online' : 'offline') : undef;
}

sub account_status {
    return js(q{const s = document.querySelector('li.account[data-account="Demo"] .status');
                return s ? s.textContent : '';});
}

# [author, text, mine] of each message in view.
sub messages {
    return js(<<'JS');
return [...document.querySelectorAll('#messages li.message')].map((node) => [
  node.querySelector('.author').textContent, node.querySelector('.text').innerText,
  node.classList.contains('mine')]);
JS
}

sub has_message {
    my ($author, $text, $mine) = @_;
    return grep { $_->[0] eq $author && $_->[1] eq $text && !!$_->[2] == !!$mine } @{ messages() };
}

sub wait_for_message {
    my ($author, $text, $mine) = @_;
    wait_for("$author: $text in the conversation", sub { has_message($author, $text, $mine) });
}

sub open_conversation {
    my ($kind, $name) = @_;
    wait_for("$name in the list of $kind", sub {
        my $item = js(<<'JS', $kind, $name);
return [...document.querySelectorAll(`#${arguments[0]} li.conversation`)]
  .find((item) => item.querySelector('.name').textContent === arguments[1]) || null;
JS
        return $item && $item->click;
    });
    wait_for("the conversation with $name",
        sub { $firefox->find_id('conversation-title')->text eq $name });
    return $firefox->find_id('message-text');
}

# Typed into the message box as key presses, Enter last; done when the page
# has emptied the box, which it does once the send is through: what is typed
# next is never typed into the box before that.
sub type_and_send {
    my ($text) = @_;
    my $box = $firefox->find_id('message-text');
    $box->type($text . ENTER());
    wait_for("the message box emptied after sending $text", sub { $box->property('value') eq '' });
}

sub screenshot {
    my ($name) = @_;
    make_path($screenshots);
    open my $file, '>:raw', "$screenshots/$name" or die "$screenshots/$name: $!";
    print {$file} $firefox->selfie(raw => 1);
    close $file or die "$screenshots/$name: $!";
}

# Natural width of the picture the selector finds once it has loaded, else 0.
sub natural_width {
    my ($css) = @_;
    return js('const p = document.querySelector(arguments[0]);'
          . 'return p && p.complete ? p.naturalWidth : 0;', $css);
}

# Errors of the page's own making in the browser console: script errors,
# unhandled rejections, what the content policy blocked. Warnings, and
# Firefox's own messages, are left out.
sub page_errors {
    $firefox->chrome;
    my $errors = eval { $firefox->script(<<'JS', args => [ $demo->{origin} ]) };
const errors = [];
const quiet = Ci.nsIScriptError.warningFlag | Ci.nsIScriptError.infoFlag;
for (const m of Services.console.getMessageArray() || []) {
  if (!(m instanceof Ci.nsIScriptError) || (m.flags & quiet)) continue;
  if (!m.sourceName.startsWith(arguments[0])) continue;
  errors.push(`${m.category}: ${m.errorMessage} (${m.sourceName}:${m.lineNumber})`);
}
return errors;
JS
    my $problem = $@;
    $firefox->content;
    die $problem if $problem;
    return $errors;
}

my @checks = (
    [ 'the demo account logs in; contacts with their presence, and rooms, appear' => sub {
        wait_for('the demo account online', sub { account_status() eq 'online' });
        is(wait_for('Elliot online', sub { presence('contacts', 'Elliot Reyes') }), 'online',
            'Elliot shows online');
        is(wait_for('Farah in the list', sub { presence('contacts', 'Farah Nasser') }), 'offline',
            'Farah shows offline');
        wait_for('the room in the list', sub { presence('rooms', 'Weekend hike') });
        # The token left the address once the session was open.
        unlike($firefox->uri, qr/token/, 'no token in the address');
    } ],
    [ 'Enter sends to Elliot, who answers live; Shift+Enter breaks the line' => sub {
        my $box = open_conversation('contacts', 'Elliot Reyes');
        type_and_send('hello from Firefox');
        wait_for_message('me', 'hello from Firefox', 1);
        wait_for_message('Elliot Reyes', 'You said: "hello from Firefox"', 0);
        ok(js(q{return document.querySelectorAll('#messages li.day').length > 0;}),
            'a day separator above the messages');

        $box->type('line one');
        $firefox->perform($firefox->key_down(SHIFT()), $firefox->key_down(ENTER()),
            $firefox->key_up(ENTER()), $firefox->key_up(SHIFT()));
        $box->type('line two');
        is($box->property('value'), "line one\nline two", 'Shift+Enter broke the line');
        $box->type(ENTER());
        wait_for('the message box emptied', sub { $box->property('value') eq '' });
        wait_for_message('me', "line one\nline two", 1);
        wait_for_message('Elliot Reyes', qq{You said: "line one\nline two"}, 0);
        ok(!has_message('me', 'line one', 1), 'the first line was not sent alone');
    } ],
    [ 'a received photo shows inline as a picture' => sub {
        # Elliot answers every third message with a picture: this one.
        type_and_send('a picture, please');
        my $inline = '#messages li.message.photo:not(.mine) .photo img';
        my $width = wait_for("Elliot's photo inline", sub { natural_width($inline) });
        cmp_ok($width, '>', 0, 'the picture has a natural width');
        screenshot('firefox-conversation.png');
    } ],
    [ 'the page follows a dark preference' => sub {
        my $background = sub { js('return getComputedStyle(document.body).backgroundColor;') };
        my $light = $background->();
        $firefox->set_pref('layout.css.prefers-color-scheme.content-override', 0);  # dark
        my $dark = eval {
            wait_for('the dark colours', sub { my $now = $background->(); $now ne $light && $now });
        };
        my $problem = $@;
        screenshot('firefox-conversation-dark.png') if $dark;
        $firefox->clear_pref('layout.css.prefers-color-scheme.content-override');
        die $problem if $problem;
        is($dark, 'rgb(24, 25, 26)', 'the dark background');
        wait_for('the light colours again', sub { $background->() eq $light });
    } ],
    [ 'markup in a message shows as text' => sub {
        my $markup = '<img src=x onerror=alert(1)>';
        type_and_send($markup);
        wait_for_message('me', $markup, 1);
        # Elliot's answer carries it too: outside text, shown as text.
        wait_for_message('Elliot Reyes', qq{You said: "$markup"}, 0);
        is(js(q{return [...document.querySelectorAll('#messages img')]
                   .filter((p) => !p.closest('.photo')).length;}), 0,
            'no picture but the photos');
        ok(!eval { $firefox->alert_text; 1 }, 'no alert');
    } ],
    [ 'the room shows its members and a message with its author' => sub {
        open_conversation('rooms', 'Weekend hike');
        my $members = wait_for("the room's members", sub {
            my $names = js(q{return [...document.querySelectorAll('#members li.member')]
                               .map((m) => m.textContent);});
            my %shown = map { $_ => 1 } @$names;
            return ($shown{'Ana Lima'} && $shown{'Bruno Keller'}) ? \%shown : undef;
        });
        ok($members, 'Ana Lima and Bruno Keller among the members');
        type_and_send('who brings the map?');
        wait_for_message('me', 'who brings the map?', 1);
        wait_for('a message of Bruno Keller in the room',
            sub { grep { $_->[0] eq 'Bruno Keller' && !$_->[2] } @{ messages() } });
        screenshot('firefox-room.png');
    } ],
    [ 'the console holds no error of the page' => sub {
        my $errors = page_errors();
        is(scalar @$errors, 0, 'no script error, no blocked content') or diag(join "\n", @$errors);
    } ],
);

unlink "$screenshots/firefox-failed.png";  # from an earlier run
my $folder = tempdir('veltrana-firefox-XXXXXX', TMPDIR => 1);
# A SIGTERM or Ctrl-C still ends Firefox and veltrana and removes the folder.
$SIG{TERM} = $SIG{INT} = sub { die "interrupted\n" };
my $failed = !eval {
    start_demo($folder, \$demo);
    $firefox = start_firefox($folder);
    $firefox->go($demo->{address});
    1;
};
if ($failed) { chomp(my $error = "$@"); fail("the demo in Firefox: $error") }
for my $check (@checks) {
    my ($name, $code) = @$check;
    if ($failed) {
        SKIP: { skip("an earlier check failed", 1) }
        next;
    }
    subtest $name => sub {
        return if eval { $code->(); 1 };
        chomp(my $error = "$@");
        fail($error);
        # What the page showed then, for whoever reads the failure.
        eval { screenshot('firefox-failed.png') };
    } or $failed = 1;
}
eval { $firefox->quit } if $firefox;
if ($demo) {
    my $status = stop_demo($demo);
    is($status, 0, 'veltrana ends with status 0') or diag(`tail -n 20 $demo->{errors}`);
}
remove_tree($folder);
done_testing;
