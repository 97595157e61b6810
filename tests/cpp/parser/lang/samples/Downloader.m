#import <Foundation/Foundation.h>
#import "Downloader.h"

@protocol DownloaderDelegate <NSObject>
- (void)downloader:(id)downloader didFinishWithData:(NSData *)data;
@end

@interface Downloader : NSObject
@property (nonatomic, weak) id<DownloaderDelegate> delegate;
- (instancetype)initWithURL:(NSURL *)url;
- (void)start;
@end

@interface Downloader (Retry)
- (void)retryAfter:(NSTimeInterval)delay;
@end

static NSString *UserAgent(void) {
  return [NSString stringWithFormat:@"Downloader/%d", 2];
}

@implementation Downloader {
  NSURL *_url;
  NSURLSessionDataTask *_task;
}

- (instancetype)initWithURL:(NSURL *)url {
  self = [super init];
  if (self) {
    _url = [url copy];
  }
  return self;
}

- (void)start {
  NSMutableURLRequest *request = [NSMutableURLRequest requestWithURL:_url];
  [request setValue:UserAgent() forHTTPHeaderField:@"User-Agent"];
  _task = [[NSURLSession sharedSession] dataTaskWithRequest:request
                                          completionHandler:^(NSData *data, NSURLResponse *response, NSError *error) {
                                            [self finishWithData:data];
                                          }];
  [_task resume];
}

- (void)finishWithData:(NSData *)data {
  [self.delegate downloader:self didFinishWithData:data];
}

@end

@implementation Downloader (Retry)

- (void)retryAfter:(NSTimeInterval)delay {
  [self performSelector:@selector(start) withObject:nil afterDelay:delay];
}

@end
