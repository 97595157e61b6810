package Mailer;
use strict;
use warnings;
use File::Slurp qw(read_file);
use Carp;

our $VERSION = '1.02';

sub new {
    my ($class, %args) = @_;
    my $self = bless { host => $args{host} // 'localhost', queue => [] }, $class;
    return $self;
}

sub enqueue {
    my ($self, $to, $subject, $body) = @_;
    croak "recipient required" unless $to;
    push @{ $self->{queue} }, { to => $to, subject => $subject, body => $body };
    return scalar @{ $self->{queue} };
}

sub load_template {
    my ($self, $name) = @_;
    my $text = File::Slurp::read_file("templates/welcome.txt");
    $text =~ s/\{name\}/$name/g;
    return $text;
}

sub flush {
    my ($self) = @_;
    for my $message (@{ $self->{queue} }) {
        $self->deliver($message);
    }
    $self->{queue} = [];
    system("sendmail", "-q");
}

sub deliver {
    my ($self, $message) = @_;
    open(my $pipe, '|-', "sendmail -t") or croak "cannot run sendmail: $!";
    print {$pipe} format_message($message);
    close $pipe;
}

sub format_message {
    my ($message) = @_;
    return sprintf("To: %s\nSubject: %s\n\n%s\n", @{$message}{qw(to subject body)});
}

1;
